// The device's own text files, .rockbox/config.cfg and .rockbox/rockbox-info.txt,
// and a theme's .cfg, as the device page reads them: any bytes give a table
// (possibly empty), a firmware version and a model, never a crash or a hang.

#include "fuzzing.h"

#include "device/configuration.h"
#include "device/device.h"
#include "device/ipodprofile.h"
#include "device/themetypes.h"
#include "platform/errors.h"
#include "platform/text.h"

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The user's own theme screenshots are looked up in the settings.
    qputenv("XDG_CONFIG_HOME", (fuzzing::scratch() + u"/config"_s).toLocal8Bit());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(data, qsizetype(size));
    const QString root = fuzzing::scratch() + u"/device"_s;
    const QString config = fuzzing::put(u"device/.rockbox/config.cfg"_s, bytes);
    const QString info = fuzzing::put(u"device/.rockbox/rockbox-info.txt"_s, bytes);
    const QString theme = fuzzing::put(u"device/.rockbox/themes/fuzzed.cfg"_s, bytes);

    const QMap<QString, QString> settings = ThemePreview::configuration(config);
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
        FUZZ_EXPECT(!it.key().contains(u':'));
        FUZZ_EXPECT(it.key() == text::trimmedBlanks(it.key()));
        FUZZ_EXPECT(it.value() == text::trimmedBlanksAndNewlines(it.value()));
    }
    const QMap<QString, QString> facts = ThemePreview::configuration(info);
    const auto target = facts.constFind(u"Target"_s);
    (void)IPodProfile::automatic(target == facts.cend() ? std::nullopt : std::optional<QString>(*target));

    try {
        const Device device = Device::inspect(root);
        FUZZ_EXPECT(!device.version.contains(u'\n'));
    } catch (const TavoError &) {
        FUZZ_EXPECT(false);
    }
    (void)ThemePreview::local(Theme{theme}, root);
    return 0;
}
