#pragma once

#include <QString>
#include <optional>

namespace quorvel {

// What a "LineStatus" report changes in the main window and the tray menu. Parts the report
// could not decide (a missing or unreadable field) are left empty and keep their state.
struct LineState {
    bool autoMode = false;
    // Line closed (true) or open (false); the line button's state 1 / 0 and the menu checks
    // ("stCloseLine" checked when closed, "stOpenLine" when open).
    std::optional<bool> closed;
    // The line button's caption; empty when unchanged.
    std::optional<QString> buttonText;
    // The main status bar's line panel; empty when unchanged.
    std::optional<QString> panelText;
};

} // namespace quorvel
