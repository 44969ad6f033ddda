#pragma once

#include <QString>

namespace quorvel {

// Opens the user manual at the section of a window. The manual gives every window a section
// with a fixed anchor (HelpAnchor), so a window's Help command only names its anchor.
class HelpBrowser {
public:
    virtual ~HelpBrowser() = default;

    // Opens the manual at `anchor` (empty: at its start). False when there is no manual, the
    // anchor is not one, or the desktop could not open it: the caller tells the user.
    virtual bool showManual(const QString &anchor) = 0;
};

// The anchors of the manual's window sections. The manual's build keeps them: a section that
// loses its anchor fails the desktop's help tests.
namespace HelpAnchor {
inline constexpr char kMainWindow[] = "dialog-main";
inline constexpr char kCallDetails[] = "dialog-call-details";
inline constexpr char kSearch[] = "dialog-search";
inline constexpr char kContacts[] = "dialog-contacts";
inline constexpr char kContact[] = "dialog-contact";
inline constexpr char kEvents[] = "dialog-events";
inline constexpr char kEventsAnswering[] = "events-answering";
inline constexpr char kEventsIncoming[] = "events-incoming";
inline constexpr char kEventsAdvanced[] = "events-advanced";
inline constexpr char kPopup[] = "dialog-popup";
inline constexpr char kCallController[] = "dialog-call-controller";
inline constexpr char kGreetingCreator[] = "dialog-greeting-creator";
inline constexpr char kProperties[] = "dialog-properties";
inline constexpr char kPropertiesGeneral[] = "properties-general";
inline constexpr char kPropertiesDevices[] = "properties-devices";
inline constexpr char kPropertiesLineState[] = "properties-line-state";
inline constexpr char kPropertiesLog[] = "properties-log";
inline constexpr char kPropertiesSpeech[] = "properties-speech";
inline constexpr char kPropertiesNetwork[] = "properties-network";
inline constexpr char kCallerId[] = "dialog-caller-id";
inline constexpr char kServiceManager[] = "dialog-service-manager";
inline constexpr char kDialer[] = "dialog-dialer";
inline constexpr char kJournalViewer[] = "dialog-journal-viewer";
inline constexpr char kTranslationEditor[] = "dialog-translation-editor";
inline constexpr char kRemoteAccess[] = "remote-access";
inline constexpr char kNcidFeed[] = "ncid-feed";
inline constexpr char kTroubleshooting[] = "troubleshooting";

inline constexpr const char *kAll[] = {
    kMainWindow,
    kCallDetails,
    kSearch,
    kContacts,
    kContact,
    kEvents,
    kEventsAnswering,
    kEventsIncoming,
    kEventsAdvanced,
    kPopup,
    kCallController,
    kGreetingCreator,
    kProperties,
    kPropertiesGeneral,
    kPropertiesDevices,
    kPropertiesLineState,
    kPropertiesLog,
    kPropertiesSpeech,
    kPropertiesNetwork,
    kCallerId,
    kServiceManager,
    kDialer,
    kJournalViewer,
    kTranslationEditor,
    kRemoteAccess,
    kNcidFeed,
    kTroubleshooting,
};
} // namespace HelpAnchor

} // namespace quorvel
