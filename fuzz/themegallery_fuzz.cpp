// The theme gallery's page, as the themes page reads it for the installed
// themes: any text gives the previews it holds, never a crash or a hang, and
// every picture address stays in the gallery's "themes/" folder.
//
// The input's first line names the installed themes, separated by "|"; the
// rest is the page.

#include "fuzzing.h"

#include "device/themegallery.h"
#include "device/themetypes.h"
#include "platform/http.h"

#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace {

bool inGallery(const QUrl &url, const QString &folder)
{
    const QUrl base = ServiceBase::themeGallery();
    return url.isValid() && url.scheme() == base.scheme() && url.host() == base.host()
           && url.path().startsWith(base.path() + folder) && !url.path().contains(u"/../"_s);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(data, qsizetype(size));
    if (bytes.size() > ThemeGallery::maxPageBytes)
        return 0;
    // As the page is taken: UTF-8 or nothing.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return 0;
    const qsizetype line = text.indexOf(u'\n');
    QList<Theme> themes;
    for (const QString &name : text.left(std::max<qsizetype>(line, 0)).split(u'|', Qt::SkipEmptyParts))
        themes.append(Theme{u"/media/ipod/.rockbox/themes/"_s + name + u".cfg"_s});
    const QString page = line < 0 ? text : text.mid(line + 1);

    const QMap<QString, ThemePreview> previews = ThemePreview::parseCatalog(page, themes);
    for (auto it = previews.cbegin(); it != previews.cend(); ++it) {
        FUZZ_EXPECT(std::any_of(themes.cbegin(), themes.cend(), [&](const Theme &t) { return t.url == it.key(); }));
        if (it->playing)
            FUZZ_EXPECT(inGallery(*it->playing, u"themes/"_s));
        if (it->menu)
            FUZZ_EXPECT(inGallery(*it->menu, u"themes/"_s));
        FUZZ_EXPECT(it->detail && inGallery(*it->detail, u"index.php"_s));
    }
    return 0;
}
