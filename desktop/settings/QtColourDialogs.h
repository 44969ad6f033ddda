#pragma once

#include "desktop/settings/ColourDialogs.h"

namespace quorvel {

// The real chooser: QColorDialog opened window-modal with open(), never exec().
class QtColourDialogs final : public ColourDialogs {
public:
    void chooseColour(QWidget *parent, const QString &title, const QColor &initial,
                      std::function<void(const QColor &colour)> done) override;
};

} // namespace quorvel
