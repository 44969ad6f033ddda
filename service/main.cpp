/*
 * Starts the service. It creates the Qt core application and the objects that last for the whole
 * run: the clock, the channel factory and the line audio registry. It then gives ServiceHost::run
 * a callback that receives the data home. The callback reads the modem configuration from the
 * settings file, builds the telephony, wave and speech objects and returns ServiceControls that
 * point to them, along with factories for the line form, the speech form and the serial control.
 */
#include "controls/audio/LineAudio.h"
#include "controls/audio/SoundWave.h"
#include "controls/channel/UnixChannelFactory.h"
#include "controls/modem/VoiceModemConfig.h"
#include "controls/modem/VoiceModemTelephony.h"
#include "controls/speech/EspeakEngine.h"
#include "service/host/FrmMain.h"
#include "service/host/ServiceHost.h"
#include "service/line/FrmLine.h"
#include "service/serial/FrmCommControl.h"
#include "service/speech/FrmTTS.h"
#include "shared/settings/RegistryRoutines.h"

#include <QCoreApplication>

#include <memory>

using namespace quorvel;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorline"));

    SystemClock clock;
    UnixChannelFactory channels;
    // The modem driver registers each line's voice output here; the line's wave layer finds
    // it by the id the driver reports.
    LineAudioRegistry lineAudio;
    // These are held in main, outside the callback, so the raw pointers in the returned controls
    // stay valid until run returns. If the callback runs again, each assignment destroys the
    // earlier object.
    std::unique_ptr<VoiceModemTelephony> telephony;
    std::unique_ptr<SoundWave> lineWave;
    std::unique_ptr<SoundWave> localWave;
    std::unique_ptr<SoundWave> speechWave;
    std::unique_ptr<EspeakEngine> speech;

    return ServiceHost::run(app.arguments(), [&](const DataHome &home) {
        VoiceModemConfig config
            = VoiceModemConfig::fromSettings(RegistryRoutines(home.settingsFile()));
        // The registry is set in the config before the telephony is built from that config.
        config.audioRegistry = &lineAudio;
        telephony = std::make_unique<VoiceModemTelephony>(clock, config);
        lineWave = std::make_unique<SoundWave>(&lineAudio);
        // All three waves share the same registry, but each is a separate object.
        localWave = std::make_unique<SoundWave>(&lineAudio);
        // The engine stops its own playback at will; it gets a wave of its own so that never
        // cuts the incoming-call sound.
        speechWave = std::make_unique<SoundWave>(&lineAudio);
        speech = std::make_unique<EspeakEngine>(speechWave.get());

        ServiceControls controls;
        controls.home = home;
        controls.clock = &clock;
        controls.channels = &channels;
        controls.telephony = telephony.get();
        controls.lineWave = lineWave.get();
        controls.localWave = localWave.get();
        controls.speech = speech.get();
        // The factories run only when the host calls them with its FrmMain, not here.
        controls.makeLineForm = [](FrmMain &main) { return std::make_unique<FrmLine>(main); };
        // speech is captured by reference, so each call reads the engine built by the latest run
        // of the callback.
        controls.makeSpeechForm
            = [&speech](FrmMain &main) { return std::make_unique<FrmTTS>(main, speech.get()); };
        controls.makeCommControl = [](FrmMain &main, SerialCallSink &line) {
            return std::make_unique<FrmCommControl>(main, line);
        };
        return controls;
    });
}
