// The settings file parser: any bytes, as another program or a hand edit may leave the file.
// What it reads must write back as a file that reads cleanly to the same settings: otherwise
// every start would find the file damaged, keep it aside and rewrite it again.

#include "shared/settings/SettingsFormat.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

using namespace quorvel;

namespace {
void check(bool ok)
{
    if (!ok)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const SettingsFormat::ParseResult first = SettingsFormat::parse(input);
    check(first.problems.size() <= 22);

    const QByteArray written = SettingsFormat::serialize(first.tree);
    const SettingsFormat::ParseResult again = SettingsFormat::parse(written);
    check(!again.damaged);
    check(again.problems.isEmpty());
    check(again.tree == first.tree);
    check(SettingsFormat::serialize(again.tree) == written);

    for (const SettingsTree::Section &s : first.tree.sections()) {
        for (const SettingsTree::Value &v : s.values) {
            check(SettingsFormat::unescape(SettingsFormat::escapeName(v.name)) == v.name);
            check(SettingsFormat::unescape(SettingsFormat::escapeValue(v.data)) == v.data);
        }
    }
    return 0;
}
