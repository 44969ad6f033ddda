/*
 * Copies a contact's own call settings into `options`, and each of three mode fields decides where
 * a group of options comes from. The answer mode decides whether the contact's answering fields
 * are taken. The events mode decides between the catalogue's global settings, all displays and
 * sounds off, or the contact's own fields. The group mode decides whether the contact's group
 * fields are taken. A mode value none of the branches names leaves that group of options exactly
 * as the caller passed it in.
 */
#include "shared/contacts/ApplyContactOptions.h"

#include "shared/settings/RegistryRoutines.h"
#include "shared/settings/SettingsCatalogue.h"

namespace quorvel {

namespace {

using F = ContactRecord::Field;

// Overwrites `option` only when toBool yields a value, so an empty or unparsable field keeps
// whatever the caller had set.
void takeBool(const ContactRecord &c, F field, bool &option)
{
    if (const auto v = ContactRecord::toBool(c.field(field)))
        option = *v;
}

void takeInt(const ContactRecord &c, F field, int &option)
{
    if (const auto v = ContactRecord::toInt(c.field(field)))
        option = *v;
}

// Same rule for a setting: `option` changes only when readBool reports success through `ok`, so a
// missing setting keeps the prior value.
void settingBool(const RegistryRoutines &reg, const catalogue::Setting &setting, bool &option)
{
    bool ok = false;
    const bool v = catalogue::readBool(reg, setting, &ok);
    if (ok)
        option = v;
}

void settingInt(const RegistryRoutines &reg, const catalogue::Setting &setting, int &option)
{
    bool ok = false;
    const int v = catalogue::readNumber(reg, setting, &ok);
    if (ok)
        option = v;
}

} // namespace

void applyContactOptions(const ContactRecord &contact, CallOptions &options,
                         const RegistryRoutines &settings)
{
    // "2" means hang up and "3" means do nothing. "4" takes the contact's own answering fields;
    // any other value touches none of them.
    const QString answer = contact.field(F::AnswerMode);
    if (answer == QLatin1String("2")) {
        options.bHangUp = true;
    } else if (answer == QLatin1String("3")) {
        options.bDoNothing = true;
    } else if (answer == QLatin1String("4")) {
        takeBool(contact, F::OptionFlag, options.bOptionFlag);
        takeBool(contact, F::PickUp, options.bAnswerMachine);
        // The greeting field is a base name: "hello" becomes "hello.wav". The suffix is appended
        // whatever the field holds.
        options.sGreetingFile = contact.field(F::Greeting) + QStringLiteral(".wav");
        takeBool(contact, F::BeepFlag, options.bBeepAndWait);
        takeInt(contact, F::Rings, options.nRings);
    }

    const QString events = contact.field(F::EventsMode);
    if (events == QLatin1String("1")) {
        const RegistryRoutines &reg = settings;
        settingBool(reg, catalogue::kShowLineControl, options.bShowLineControl);
        settingInt(reg, catalogue::kCallDisplayStyle, options.nCallDisplayStyle);
        settingBool(reg, catalogue::kShowCall, options.bShowCall);
        settingBool(reg, catalogue::kPlayOnCall, options.bPlaySound_IC);
        // Cleared rather than left alone when the setting is absent, so a sound name set earlier
        // does not survive into this call.
        if (const auto sound = catalogue::read(reg, catalogue::kCallSound))
            options.sSoundFile = *sound;
        else
            options.sSoundFile.clear();
        settingBool(reg, catalogue::kSayOnCall, options.bSayCall);
        if (const auto text = catalogue::read(reg, catalogue::kCallSpeechText))
            options.sSayText = *text;
        else
            options.sSayText.clear();
    } else if (events == QLatin1String("2")) {
        // Only the switches are turned off; the sound file and speech text keep their values.
        options.bShowCall = false;
        options.bShowLineControl = false;
        options.bPlaySound_IC = false;
        options.bSayCall = false;
    } else if (events == QLatin1String("3")) {
        // The mode is read from the same field this branch tested, so it is 3 whenever toInt
        // parses that field.
        takeInt(contact, F::EventsMode, options.nEventsMode);
        takeBool(contact, F::OwnShowCall, options.bShowCall);
        takeInt(contact, F::OwnDisplayStyle, options.nCallDisplayStyle);
        takeBool(contact, F::OwnLineControl, options.bShowLineControl);
        takeBool(contact, F::OwnPlaySound, options.bPlaySound_IC);
        options.sSoundFile = contact.field(F::OwnSoundName);
        takeBool(contact, F::OwnSay, options.bSayCall);
        options.sSayText = contact.field(F::OwnSayText);
    }

    // "2" only switches the group off, "3" takes every group field from the contact, and other
    // values leave the group options unchanged.
    const QString group = contact.field(F::GroupMode);
    if (group == QLatin1String("2")) {
        options.bGroupSwitch = false;
    } else if (group == QLatin1String("3")) {
        takeInt(contact, F::GroupNumber1, options.nGroupNumber1);
        takeBool(contact, F::GroupSwitch, options.bGroupSwitch);
        options.sGroupName = contact.field(F::GroupName);
        takeInt(contact, F::GroupNumber2, options.nGroupNumber2);
        takeBool(contact, F::GroupFlag, options.bGroupFlag);
        options.sGroupText = contact.field(F::GroupText);
    }
}

} // namespace quorvel
