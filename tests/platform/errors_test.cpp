/*
 * Tests the error types and the helpers that turn exceptions into text for the user. TavoError
 * carries a ready message and exposes it through both message() and what() as UTF-8. PosixError
 * maps an errno to a Polish sentence, falling back to a generic text with the system's own text
 * for unlisted codes. NetworkError maps a QNetworkReply code and host to a sentence naming that
 * host and says whether it counts as a connection failure. describe, isConnectionFailure and
 * throwFileError are checked on std::exception and exception_ptr inputs, and clone/raise is
 * checked to keep the dynamic type.
 */
#include "platform/errors.h"
#include "support/qtprinters.h"

#include <memory>
#include <cerrno>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace Qt::StringLiterals;

TEST(Errors, MessagesAndDescriptions)
{
    const TavoError tavo(u"Nieprawidłowy nagłówek FLAC."_s);
    EXPECT_EQ(tavo.message(), u"Nieprawidłowy nagłówek FLAC."_s);
    // what() holds the message's UTF-8 bytes, written here as escapes.
    EXPECT_STREQ(tavo.what(), "Nieprawid\xc5\x82owy nag\xc5\x82\xc3\xb3wek FLAC.");

    const struct {
        int code, expected;
    } posix[] = {{ENOENT, ENOENT}, {EEXIST, EEXIST}, {ENOSPC, ENOSPC}, {0, EIO}};
    for (const auto &c : posix) {
        const PosixError error(c.code);
        EXPECT_EQ(error.code(), c.expected);
        EXPECT_FALSE(error.message().isEmpty());
        // For every code, describe() and what() give the same text as message().
        EXPECT_EQ(describe(error), error.message());
        EXPECT_EQ(QString::fromUtf8(error.what()), error.message());
    }
    EXPECT_EQ(PosixError(ENOENT).message(), u"Plik lub folder nie istnieje."_s);

    // 5 is QNetworkReply's OperationCanceledError; Qt's English text is kept but is not what
    // describe shows.
    const NetworkError network(5, u"Operation canceled"_s, u"musicbrainz.org"_s);
    EXPECT_EQ(network.code(), 5);

    // A plain std::exception is described by its what() text.
    const std::runtime_error other("other");
    const struct {
        const std::exception *error;
        QString described;
    } described[] = {
        {&tavo, u"Nieprawidłowy nagłówek FLAC."_s},
        {&network, u"Przerwano połączenie z serwerem musicbrainz.org."_s},
        {&other, u"other"_s},
    };
    for (const auto &c : described) {
        EXPECT_EQ(describe(*c.error), c.described);
    }
    // An exception_ptr holding a TavoError gives its message; one holding a non-std exception such
    // as an int, or a null pointer, gives an empty string.
    EXPECT_EQ(describe(std::make_exception_ptr(tavo)), tavo.message());
    EXPECT_EQ(describe(std::make_exception_ptr(42)), QString());
    EXPECT_EQ(describe(std::exception_ptr()), QString());
}

// Every errno a user meets with files and disks has a Polish text of ours; any
// other code keeps the system's own text after ours.
TEST(Errors, ErrnoTexts)
{
    const struct {
        int code;
        const char *text;
    } cases[] = {
        {ENOSPC, "Na dysku nie ma wolnego miejsca."},
        {EACCES, "Brak uprawnień do tego pliku lub folderu."},
        {EPERM, "Ta operacja nie jest dozwolona."},
        {EROFS, "Dysk jest tylko do odczytu."},
        {EIO, "Błąd odczytu lub zapisu dysku. Sprawdź połączenie z urządzeniem."},
        {ENOENT, "Plik lub folder nie istnieje."},
        {ENOTDIR, "Część ścieżki nie jest folderem."},
        {EISDIR, "W tym miejscu jest folder, a nie plik."},
        {EEXIST, "Plik lub folder o tej nazwie już istnieje."},
        {ENAMETOOLONG, "Nazwa pliku lub ścieżka jest za długa."},
        {EMFILE, "Otwarto zbyt wiele plików naraz."},
        {EXDEV, "Nie można przenieść pliku między różnymi dyskami."},
        {ENOTEMPTY, "Folder nie jest pusty."},
        {EBUSY, "Plik lub dysk jest zajęty przez inny program."},
        {ENODEV, "Urządzenie jest niedostępne. Sprawdź, czy dysk jest podłączony."},
        {ELOOP, "Ścieżka zawiera dowiązanie symboliczne."},
        {EFBIG, "Plik jest za duży dla systemu plików dysku."},
        {EOVERFLOW, "Plik jest za duży dla systemu plików dysku."},
        {EDQUOT, "Wyczerpał się przydział miejsca na dysku."},
        {EMLINK, "Folder ma już tyle elementów, ile przyjmuje system plików dysku."},
        {ETXTBSY, "Plik jest używany przez działający program."},
        {EAGAIN, "Plik lub dysk jest chwilowo niedostępny. Spróbuj ponownie."},
        {EINTR, "Operacja została przerwana."},
        {EBADF, "Plik został zamknięty przed końcem operacji."},
        {EFAULT, "Błąd wewnętrzny programu przy dostępie do pliku."},
        {EPIPE, "Odbiorca danych przestał je przyjmować."},
        {ESPIPE, "Tego pliku nie da się czytać od wskazanego miejsca."},
        {EOPNOTSUPP, "System plików dysku nie obsługuje tej operacji."},
        {ENOSYS, "System plików dysku nie obsługuje tej operacji."},
        {EUCLEAN, "System plików dysku jest uszkodzony. Sprawdź dysk narzędziem do naprawy."},
        {EBADMSG, "System plików dysku jest uszkodzony. Sprawdź dysk narzędziem do naprawy."},
        {ESTALE, "Plik lub folder zniknął z dysku w trakcie operacji."},
        {ENOMEDIUM, "Urządzenie jest niedostępne. Sprawdź, czy dysk jest podłączony."},
        {ENOTCONN, "Urządzenie jest niedostępne. Sprawdź, czy dysk jest podłączony."},
    };
    // Each errno below has a sentence of its own, and the system's text must not be appended to
    // it.
    for (const auto &c : cases) {
        const PosixError error(c.code);
        EXPECT_EQ(error.message(), QString::fromUtf8(c.text)) << c.code;
        EXPECT_EQ(describe(error), error.message());
        EXPECT_FALSE(error.message().contains(error.systemText())) << c.code;
    }
    // A code without a text of ours: ours, then the system's in parentheses.
    const PosixError unknown(EDOM);
    // An unlisted code is formatted as the generic prefix, an opening parenthesis, the system's
    // text and a closing parenthesis.
    EXPECT_EQ(unknown.message(), u"Błąd systemu ("_s + unknown.systemText() + u')');
    EXPECT_FALSE(unknown.systemText().isEmpty());

    // A failed QFile step is read back to its errno where Qt used the system's text.
    try {
        // throwFileError matches a QFile error string against the system's text for each errno;
        // ENOSPC's own text comes back as PosixError(ENOSPC).
        throwFileError(PosixError(ENOSPC).systemText());
        FAIL();
    } catch (const PosixError &e) {
        EXPECT_EQ(e.code(), ENOSPC);
    }
    try {
        // A string matching no errno text becomes a TavoError whose message wraps that string in
        // parentheses.
        throwFileError(u"Unknown error"_s);
        FAIL();
    } catch (const TavoError &e) {
        EXPECT_EQ(e.message(), u"Błąd pliku (Unknown error)"_s);
    }
}

TEST(Errors, NetworkTexts)
{
    const QString host = u"musicbrainz.org"_s;
    // Codes follow QNetworkReply's ranges: 1–99 connection, 101–199 proxy, 201–299 content,
    // 301–399 protocol. Unlisted codes in a range (99, 199, 299, 399) share that range's sentence;
    // 1000 falls outside every range.
    const struct {
        int code;
        const char *text;
        bool connection;
    } cases[] = {
        {3, "Brak połączenia z serwerem musicbrainz.org. Sprawdź połączenie z internetem.", true},
        {99, "Brak połączenia z serwerem musicbrainz.org. Sprawdź połączenie z internetem.", true},
        {1, "Serwer musicbrainz.org odmówił połączenia. Spróbuj ponownie później.", true},
        {2, "Serwer musicbrainz.org zerwał połączenie. Spróbuj ponownie później.", true},
        {4, "Serwer musicbrainz.org nie odpowiedział na czas. Sprawdź połączenie z internetem.", true},
        {5, "Przerwano połączenie z serwerem musicbrainz.org.", false},
        {6, "Nie udało się nawiązać bezpiecznego połączenia z serwerem musicbrainz.org. Sprawdź datę i godzinę "
            "komputera.",
         false},
        {103, "Serwer pośredniczący (proxy) nie połączył z serwerem musicbrainz.org. Sprawdź ustawienia sieci.", true},
        {199, "Serwer pośredniczący (proxy) nie połączył z serwerem musicbrainz.org. Sprawdź ustawienia sieci.", true},
        {9, "Brak połączenia z serwerem musicbrainz.org. Sprawdź połączenie z internetem.", true},
        // A redirect loop, or one to an unencrypted address, is a wrong answer
        // of the server: nothing about this computer's clock.
        {10, "Serwer musicbrainz.org wysłał niepoprawną odpowiedź.", false},
        {11, "Serwer musicbrainz.org wysłał niepoprawną odpowiedź.", false},
        {399, "Serwer musicbrainz.org wysłał niepoprawną odpowiedź.", false},
        {299, "Serwer musicbrainz.org odpowiedział błędem. Spróbuj ponownie później.", false},
        {1000, "Błąd połączenia z serwerem musicbrainz.org (Something broke)", false},
    };
    for (const auto &c : cases) {
        // "Something broke" only shows in the fallback text, as the 1000 case checks.
        const NetworkError error(c.code, u"Something broke"_s, host);
        EXPECT_EQ(error.message(), QString::fromUtf8(c.text)) << c.code;
        EXPECT_EQ(describe(error), error.message());
        EXPECT_EQ(error.isConnectionFailure(), c.connection) << c.code;
    }
    // Neither a non-network exception nor a null pointer counts as a connection failure.
    EXPECT_FALSE(isConnectionFailure(std::make_exception_ptr(TavoError(u"x"_s))));
    EXPECT_FALSE(isConnectionFailure(std::exception_ptr()));
}

TEST(Errors, ErrnoIsCapturedAndCopiesKeepTheirType)
{
    errno = EACCES;
    try {
        // throwErrno reads the errno set just before it, so nothing may change errno in between.
        PosixError::throwErrno();
        FAIL();
    } catch (const PosixError &e) {
        EXPECT_EQ(e.code(), EACCES);
    }

    // Futures carry exceptions across threads through clone() and raise().
    const TavoError tavo(u"Podłącz iPoda."_s);
    // Cloning through the QException base gives a heap copy of the dynamic type, and raise()
    // throws it as that type, so the catch by TavoError matches.
    std::unique_ptr<QException> tavoCopy(static_cast<const QException &>(tavo).clone());
    try {
        tavoCopy->raise();
        FAIL();
    } catch (const TavoError &e) {
        EXPECT_EQ(e.message(), u"Podłącz iPoda."_s);
    }

    const PosixError posix(ENOSPC);
    // The copy keeps PosixError's code too, not just its message.
    std::unique_ptr<QException> posixCopy(static_cast<const QException &>(posix).clone());
    try {
        posixCopy->raise();
        FAIL();
    } catch (const PosixError &e) {
        EXPECT_EQ(e.code(), ENOSPC);
    }
}
