// The English rows of the texts the program composes from errors and counts:
// every error text of ours reads English in the English interface, also behind
// the fixed prefixes that stand before it, and every count agrees with its
// number in both languages.

#include "localization/applocalizer.h"

#include "platform/errors.h"
#include "platform/text.h"
#include "support/qtprinters.h"

#include <QNetworkReply>
#include <cerrno>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Fixture shared by every test below; each test runs against freshly reset localizer tables and
// checks translations through the `en` helper.
class ErrorTexts : public ::testing::Test
{
protected:
    // Resets the localizer's tables before each test, so every test begins from the same reset
    // state.
    void SetUp() override { AppLocalizer::resetTables(); }
    // Passes a Polish text to the English translation with a second argument of 0, so each
    // expectation can read as a single `en(...)` call.
    static QString en(const QString &polish) { return AppLocalizer::translateEnglish(polish, 0); }
};

// Builds each listed errno's Polish message through `PosixError` and checks its English form. The
// message is checked alone, after two fixed prefixes, before the transfer-retry note, and after
// the album-cover line. Several codes share one English sentence (`EMFILE`/`ENFILE`,
// `ENODEV`/`ENXIO`/`ENOMEDIUM`/`ENOTCONN`), and each row is still checked on its own.
TEST_F(ErrorTexts, EveryErrnoTextReadsEnglish)
{
    // Each row pairs an errno value with the exact English sentence expected for its message.
    const struct {
        int code;
        const char *english;
    } cases[] = {
        {ENOSPC, "There is no free space left on the disk."},
        {EACCES, "You do not have permission to use this file or folder."},
        {EPERM, "This operation is not permitted."},
        {EROFS, "The disk is read-only."},
        {EIO, "The disk could not be read or written. Check the connection to the device."},
        {ENOENT, "The file or folder does not exist."},
        {ENOTDIR, "Part of the path is not a folder."},
        {EISDIR, "There is a folder here, not a file."},
        {EEXIST, "A file or folder with this name already exists."},
        {ENAMETOOLONG, "The file name or path is too long."},
        {EMFILE, "Too many files are open at once."},
        {ENFILE, "Too many files are open at once."},
        {EXDEV, "A file cannot be moved between different disks."},
        {ENOTEMPTY, "The folder is not empty."},
        {EBUSY, "The file or disk is in use by another program."},
        {ENODEV, "The device is unavailable. Check that the disk is connected."},
        {ENXIO, "The device is unavailable. Check that the disk is connected."},
        {ELOOP, "The path contains a symbolic link."},
        {EFBIG, "The file is too large for the disk's file system."},
        {EINVAL, "The file system does not support this name or operation."},
        {ETIMEDOUT, "The device did not respond in time."},
        {ENOMEM, "Not enough memory."},
        {EOVERFLOW, "The file is too large for the disk's file system."},
        {EDQUOT, "The disk space quota has been used up."},
        {EMLINK, "The folder already holds as many items as the disk's file system allows."},
        {ETXTBSY, "The file is in use by a running program."},
        {EAGAIN, "The file or disk is temporarily unavailable. Try again."},
        {EINTR, "The operation was interrupted."},
        {EBADF, "The file was closed before the operation ended."},
        {EFAULT, "An internal error of the program occurred while accessing the file."},
        {EPIPE, "The receiver of the data stopped accepting it."},
        {ESPIPE, "This file cannot be read from a given position."},
        {EOPNOTSUPP, "The disk's file system does not support this operation."},
        {ENOSYS, "The disk's file system does not support this operation."},
        {EUCLEAN, "The disk's file system is damaged. Check the disk with a repair tool."},
        {EBADMSG, "The disk's file system is damaged. Check the disk with a repair tool."},
        {ESTALE, "The file or folder disappeared from the disk during the operation."},
        {ENOMEDIUM, "The device is unavailable. Check that the disk is connected."},
        {ENOTCONN, "The device is unavailable. Check that the disk is connected."},
    };
    // Each failure is tagged with the errno number, so a wrong row can be traced to its code.
    for (const auto &c : cases) {
        const QString polish = PosixError(c.code).message();
        // Decodes the narrow literal as UTF-8 so it compares as a `QString` with the translator's
        // output.
        const QString english = QString::fromUtf8(c.english);
        // The bare message must translate before any prefix is tried, so a failure here points at
        // the message row, not at the prefix.
        EXPECT_EQ(en(polish), english) << c.code;
        // The places that show the text after words of their own.
        EXPECT_EQ(en(u"Nie udało się pobrać okładki: "_s + polish), u"Could not download the cover: "_s + english)
            << c.code;
        // The prefix and the message must both translate while joined by ": ".
        EXPECT_EQ(en(u"Nie można odtworzyć pliku: "_s + polish), u"Cannot play the file: "_s + english) << c.code;
        // Here the message comes first and a fixed note follows after a blank line. The double
        // newline and the em dash must survive exactly as in the expected English.
        EXPECT_EQ(en(polish + u"\n\nCzęść utworów mogła już zostać wgrana. Możesz ponowić transfer — identyczne "
                              u"pliki zostaną pominięte."_s),
                  english + u"\n\nSome tracks may already have been uploaded. You can retry the transfer — identical "
                            u"files will be skipped."_s)
            << c.code;
        // The album title "Kind of Blue" passes unchanged, while the Polish quotation marks „”
        // become “” and the colon-newline join is kept.
        EXPECT_EQ(en(u"Nie zapisano okładki albumu „Kind of Blue”:\n"_s + polish),
                  u"The cover of the album “Kind of Blue” was not saved:\n"_s + english)
            << c.code;
    }
    // `EDOM` is not in the table above, so it exercises the fallback message, whose English form
    // wraps the system's own text in "System error (…)".
    const PosixError unknown(EDOM);
    // The expected value is built from `systemText()` on both sides, so the check does not depend
    // on the platform's wording.
    EXPECT_EQ(en(unknown.message()), u"System error ("_s + unknown.systemText() + u')');
    // An English detail already in parentheses, such as "Unknown error", is kept verbatim while
    // the Polish words around it translate.
    EXPECT_EQ(en(u"Błąd pliku (Unknown error)"_s), u"File error (Unknown error)"_s);
    // The fallback text must also translate behind a prefix, with the system text carried through
    // unchanged.
    EXPECT_EQ(en(u"Nie można odtworzyć pliku: "_s + unknown.message()),
              u"Cannot play the file: System error ("_s + unknown.systemText() + u')');
    EXPECT_EQ(en(u"Nie można odtworzyć pliku: Błąd pliku (Unknown error)"_s),
              u"Cannot play the file: File error (Unknown error)"_s);
}

// Builds `NetworkError` messages for a fixed host and a detail text, and checks each English
// sentence alone and behind the cover-download prefix.
TEST_F(ErrorTexts, EveryNetworkTextReadsEnglish)
{
    const struct {
        // 1000 is not a `QNetworkReply::NetworkError` value, so its row checks the generic
        // connection-error text.
        int code; // a QNetworkReply::NetworkError value, or one Qt does not know
        const char *english;
    } cases[] = {
        {QNetworkReply::HostNotFoundError, "No connection to the server musicbrainz.org. Check the internet connection."},
        {QNetworkReply::ConnectionRefusedError, "The server musicbrainz.org refused the connection. Try again later."},
        {QNetworkReply::RemoteHostClosedError, "The server musicbrainz.org closed the connection. Try again later."},
        {QNetworkReply::TimeoutError,
         "The server musicbrainz.org did not answer in time. Check the internet connection."},
        {QNetworkReply::OperationCanceledError, "The connection to the server musicbrainz.org was cancelled."},
        {QNetworkReply::SslHandshakeFailedError,
         "Could not make a secure connection to the server musicbrainz.org. Check this computer's date and time."},
        {QNetworkReply::ProxyNotFoundError,
         "The proxy server did not connect to the server musicbrainz.org. Check the network settings."},
        {QNetworkReply::ProtocolFailure, "The server musicbrainz.org sent an invalid answer."},
        {QNetworkReply::InternalServerError, "The server musicbrainz.org answered with an error. Try again later."},
        {1000, "Connection error with the server musicbrainz.org (Something broke)"},
    };
    for (const auto &c : cases) {
        // The detail "Something broke" appears only in the expected English for code 1000. For the
        // known codes the sentence names the host and drops the detail.
        const QString polish = NetworkError(c.code, u"Something broke"_s, u"musicbrainz.org"_s).message();
        const QString english = QString::fromUtf8(c.english);
        // The failure tag is the numeric code, which matches the enum value for the known rows.
        EXPECT_EQ(en(polish), english) << c.code;
        // The cover-download prefix is the same one the errno test uses, so the same joined form
        // is checked for network texts.
        EXPECT_EQ(en(u"Nie udało się pobrać okładki: "_s + polish), u"Could not download the cover: "_s + english)
            << c.code;
    }
}

// Uses fixed Polish sentences for player, decoding, unmount and theme-gallery texts, checking that
// details such as "Demuxing failed" or a device path pass through untranslated.
TEST_F(ErrorTexts, PlayerAndUnmountTextsReadEnglish)
{
    const struct {
        const char *polish;
        const char *english;
    } cases[] = {
        {"Nie można odtworzyć pliku: Odtwarzacz nie może otworzyć tego pliku.",
         "Cannot play the file: The player cannot open this file."},
        {"Nie można odtworzyć pliku: Format tego pliku nie jest obsługiwany.",
         "Cannot play the file: This file format is not supported."},
        {"Nie można odtworzyć pliku: Brak uprawnień do odczytu tego pliku.",
         "Cannot play the file: You do not have permission to read this file."},
        {"Nie można odtworzyć pliku: Błąd odtwarzacza (Demuxing failed)",
         "Cannot play the file: Player error (Demuxing failed)"},
        {"Błąd dekodowania audio: Format tego pliku nie jest obsługiwany.",
         "Audio decoding error: This file format is not supported."},
        {"Nie można odtworzyć pliku: Ten komputer nie może odtworzyć tego pliku lub wyjście audio jest niedostępne.",
         "Cannot play the file: This computer cannot play this file, or the audio output is unavailable."},
        {"Nie udało się odmontować dysku: inny program używa plików z tego dysku. Zamknij je i spróbuj ponownie.",
         "Could not unmount the disk: another program is using files on it. Close them and try again."},
        {"Nie udało się odmontować dysku: nieznany błąd (Error unmounting /dev/sdb1: x)",
         "Could not unmount the disk: unknown error (Error unmounting /dev/sdb1: x)"},
        {"Brak połączenia z katalogiem motywów Rockbox. Możesz dodać własne zrzuty.",
         "No connection to the Rockbox theme gallery. You can add your own screenshots."},
    };
    // Failures print the Polish source, since these rows have no numeric code.
    for (const auto &c : cases)
        EXPECT_EQ(en(QString::fromUtf8(c.polish)), QString::fromUtf8(c.english)) << c.polish;
}

// Each counted noun: its three Polish forms through the plural helper, and the
// English rows that make "1" singular and every other number plural.
TEST_F(ErrorTexts, CountsAgreeInBothLanguages)
{
    // Each noun gives three Polish forms (one, few, many) and two English forms (one, other), all
    // with a `{0}` placeholder for the number.
    const struct {
        const char16_t *one, *few, *many;
        const char *englishOne, *englishOther;
    } nouns[] = {
        {u"{0} utwór", u"{0} utwory", u"{0} utworów", "{0} track", "{0} tracks"},
        {u"{0} album", u"{0} albumy", u"{0} albumów", "{0} album", "{0} albums"},
        {u"{0} bajt", u"{0} bajty", u"{0} bajtów", "{0} byte", "{0} bytes"},
        {u"{0} zainstalowany motyw", u"{0} zainstalowane motywy", u"{0} zainstalowanych motywów",
         "{0} installed theme", "{0} installed themes"},
        {u"{0} kopia na komputerze", u"{0} kopie na komputerze", u"{0} kopii na komputerze",
         "{0} backup on this computer", "{0} backups on this computer"},
        {u"{0} identyczny plik", u"{0} identyczne pliki", u"{0} identycznych plików", "{0} identical file",
         "{0} identical files"},
    };
    // The numbers cross the Polish plural boundaries. 1 is singular; 2, 4, 22 and 122 take the
    // "few" form; 0, 5, 11–14, 21, 25, 101, 111 and 112 take "many". 21 and 101 end in 1 but are
    // not singular in Polish.
    const qint64 numbers[] = {0, 1, 2, 4, 5, 11, 12, 14, 21, 22, 25, 101, 111, 112, 122};
    for (const auto &noun : nouns) {
        for (const qint64 n : numbers) {
            // `text::count` chooses the Polish form for `n`, so the translator receives text
            // already agreeing in Polish.
            const QString polish = text::count(n, noun.one, noun.few, noun.many);
            // In English only `n == 1` picks the singular. For example, n = 22 expects "22 tracks"
            // although the Polish is the "few" form "22 utwory".
            const QString english = QString::fromUtf8(n == 1 ? noun.englishOne : noun.englishOther)
                                        .replace(u"{0}"_s, QString::number(n));
            // The failing Polish text is printed so the number and form at fault are visible.
            EXPECT_EQ(en(polish), english) << polish.toStdString();
        }
    }
}

// Checks counts joined with other words and separators, such as " · ", " wolne", " łącznie", ": …"
// and "2 CD", including byte counts from `text::byteCount`.
TEST_F(ErrorTexts, ComposedCountTextsReadEnglish)
{
    // Keeps the current default locale so it can be restored before the final check.
    const QLocale saved;
    // Set before the cases array is built, so the `byteCount` calls inside it run under this
    // locale, as the expected "8.3 MB" with its dot assumes.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const struct {
        // The Polish side is a `QString` because some rows are composed at run time from
        // `text::count` and `text::byteCount`.
        QString polish;
        const char *english;
    } cases[] = {
        {text::count(0, u"{0} utwór", u"{0} utwory", u"{0} utworów") + u" · "_s + text::byteCount(0),
         "0 tracks · 0 bytes"},
        {text::count(1, u"{0} utwór", u"{0} utwory", u"{0} utworów") + u" · "_s + text::byteCount(1),
         "1 track · 1 byte"},
        {text::count(2, u"{0} utwór", u"{0} utwory", u"{0} utworów") + u" · "_s + text::byteCount(8'300'000),
         "2 tracks · 8.3 MB"},
        {u"3 / 6 · "_s + text::count(1, u"{0} utwór", u"{0} utwory", u"{0} utworów"), "3 / 6 · 1 track"},
        {u"1 / 3 · 22 utwory · 2 CD"_s, "1 / 3 · 22 tracks · 2 CDs"},
        {u"1 utwór: ostatnie transfery i zaznaczone albumy z iPoda."_s,
         "1 track: recent transfers and albums marked on the iPod."},
        {u"12 utworów: ostatnie transfery i zaznaczone albumy z iPoda."_s,
         "12 tracks: recent transfers and albums marked on the iPod."},
        {text::byteCount(2) + u" · "_s + text::byteCount(1) + u" wolne"_s, "2 bytes · 1 byte free"},
        {text::byteCount(5) + u" łącznie"_s, "5 bytes in total"},
        {u"2 identyczne pliki · Intro"_s, "2 identical files · Intro"},
        {u"5 identycznych plików · Intro"_s, "5 identical files · Intro"},
        {u"Zgodne bajt w bajt (SHA-256). Zajętość dodatkowych kopii: "_s + text::byteCount(3) + u"."_s,
         "Identical byte for byte (SHA-256). Space used by the extra copies: 3 bytes."},
        {u"Dodano okładki: 0. Do wyboru ręcznie: 0. Niedostępne: 4. Brak połączenia z usługą okładek (MusicBrainz / "
         u"Cover Art Archive). Sprawdź połączenie z internetem."_s,
         "Covers added: 0. To choose by hand: 0. Unavailable: 4. No connection to the cover service (MusicBrainz / "
         "Cover Art Archive). Check the internet connection."},
    };
    // Failures print the composed Polish text, which shows the actual byte-count wording produced.
    for (const auto &c : cases)
        EXPECT_EQ(en(c.polish), QString::fromUtf8(c.english)) << c.polish.toStdString();
    // `EXPECT_EQ` does not abort on failure, so the locale is restored here even when a case above
    // fails.
    QLocale::setDefault(saved);
    // A title that merely ends like a count is a title: only byte counts are
    // rendered inside other texts.
    EXPECT_EQ(en(u"1 utwór · 5 utworów"_s), u"1 track · 5 utworów"_s);
}

} // namespace
