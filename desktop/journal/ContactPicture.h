#pragma once

#include "shared/common/DataHome.h"

#include <QString>

namespace quorvel {

// Where a contact's picture lives. Every window that shows one (popup, call controller,
// contact editor) takes the path from here, so the folder is spelt once ("Pics", which a
// case-sensitive file system tells apart from "pics") and a picture name that came over a
// channel cannot point anywhere else.
class ContactPicture {
public:
    // The picture file `fileName` in the data home's picture folder; empty when the name is
    // empty, is not a plain file name, or leads out of that folder through a link.
    static QString path(const DataHome &home, const QString &fileName);
};

} // namespace quorvel
