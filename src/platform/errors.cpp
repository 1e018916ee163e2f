/*
 * Turns failed POSIX calls, Qt file calls and network requests into exceptions that carry a
 * Polish, user-facing message, and turns any caught exception back into that message. PosixError
 * looks its errno up in a table of texts and otherwise shows the system's strerror text in
 * parentheses. throwFileError and fileErrorText find the errno behind a Qt errorString by
 * comparing it with the strerror text of each table row. NetworkError picks its text by
 * QNetworkReply code and names the host. Each error builds its UTF-8 what() text in its
 * constructor; describe and isConnectionFailure rethrow an exception_ptr to learn its type.
 */
#include "platform/errors.h"

#include <QNetworkReply>
#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;

// m_message is declared before m_utf8, so it is set first; m_utf8 then encodes the moved-in text,
// not the emptied parameter.
TavoError::TavoError(QString message)
    : m_message(std::move(message)), m_utf8(m_message.toUtf8())
{
}

namespace {

// One row of the table: an errno value and its Polish text. Several codes share one text, such as
// EMFILE and ENFILE.
struct ErrnoText {
    int code;
    const char16_t *text;
};

// The codes a user meets when working with files and disks. The English rows
// of the translation table render each of them.
constexpr ErrnoText errnoTexts[] = {
    {ENOSPC, u"Na dysku nie ma wolnego miejsca."},
    {EACCES, u"Brak uprawnień do tego pliku lub folderu."},
    {EPERM, u"Ta operacja nie jest dozwolona."},
    {EROFS, u"Dysk jest tylko do odczytu."},
    {EIO, u"Błąd odczytu lub zapisu dysku. Sprawdź połączenie z urządzeniem."},
    {ENOENT, u"Plik lub folder nie istnieje."},
    {ENOTDIR, u"Część ścieżki nie jest folderem."},
    {EISDIR, u"W tym miejscu jest folder, a nie plik."},
    {EEXIST, u"Plik lub folder o tej nazwie już istnieje."},
    {ENAMETOOLONG, u"Nazwa pliku lub ścieżka jest za długa."},
    {EMFILE, u"Otwarto zbyt wiele plików naraz."},
    {ENFILE, u"Otwarto zbyt wiele plików naraz."},
    {EXDEV, u"Nie można przenieść pliku między różnymi dyskami."},
    {ENOTEMPTY, u"Folder nie jest pusty."},
    {EBUSY, u"Plik lub dysk jest zajęty przez inny program."},
    {ENODEV, u"Urządzenie jest niedostępne. Sprawdź, czy dysk jest podłączony."},
    {ENXIO, u"Urządzenie jest niedostępne. Sprawdź, czy dysk jest podłączony."},
    {ELOOP, u"Ścieżka zawiera dowiązanie symboliczne."},
    {EFBIG, u"Plik jest za duży dla systemu plików dysku."},
    {EINVAL, u"Nazwa lub operacja nie jest obsługiwana przez system plików."},
    {ETIMEDOUT, u"Urządzenie nie odpowiedziało na czas."},
    {ENOMEM, u"Za mało pamięci."},
    // The rest of what opening, writing, synchronising, renaming or closing a
    // file on a device can answer.
    {EOVERFLOW, u"Plik jest za duży dla systemu plików dysku."},
    {EDQUOT, u"Wyczerpał się przydział miejsca na dysku."},
    {EMLINK, u"Folder ma już tyle elementów, ile przyjmuje system plików dysku."},
    {ETXTBSY, u"Plik jest używany przez działający program."},
    {EAGAIN, u"Plik lub dysk jest chwilowo niedostępny. Spróbuj ponownie."},
    {EINTR, u"Operacja została przerwana."},
    {EBADF, u"Plik został zamknięty przed końcem operacji."},
    {EFAULT, u"Błąd wewnętrzny programu przy dostępie do pliku."},
    {EPIPE, u"Odbiorca danych przestał je przyjmować."},
    {ESPIPE, u"Tego pliku nie da się czytać od wskazanego miejsca."},
    {EOPNOTSUPP, u"System plików dysku nie obsługuje tej operacji."},
    {ENOSYS, u"System plików dysku nie obsługuje tej operacji."},
    {EUCLEAN, u"System plików dysku jest uszkodzony. Sprawdź dysk narzędziem do naprawy."},
    {EBADMSG, u"System plików dysku jest uszkodzony. Sprawdź dysk narzędziem do naprawy."},
    {ESTALE, u"Plik lub folder zniknął z dysku w trakcie operacji."},
    {ENOMEDIUM, u"Urządzenie jest niedostępne. Sprawdź, czy dysk jest podłączony."},
    {ENOTCONN, u"Urządzenie jest niedostępne. Sprawdź, czy dysk jest podłączony."},
};

QString strerrorText(int code)
{
    // strerror_r (GNU variant) returns a pointer that may or may not be the buffer.
    char buffer[256] = {};
    const char *text = strerror_r(code, buffer, sizeof buffer);
    // The text comes in the locale's 8-bit encoding, hence fromLocal8Bit rather than fromUtf8.
    return QString::fromLocal8Bit(text);
}

} // namespace

// A code of 0 becomes EIO, so message() never looks up 0: PosixError(0).code() is EIO, and it
// shows the disk read/write text. m_utf8 is filled in the body because message() needs m_code
// already set.
PosixError::PosixError(int code)
    : m_code(code == 0 ? EIO : code)
{
    m_utf8 = message().toUtf8();
}

// A linear scan in table order; the first row with the code wins, and a code with no row gives
// nullopt.
std::optional<QString> PosixError::knownText(int code)
{
    for (const ErrnoText &entry : errnoTexts) {
        if (entry.code == code)
            return QString::fromUtf16(entry.text);
    }
    return std::nullopt;
}

QString PosixError::systemText() const
{
    return strerrorText(m_code);
}

// For a code with no row the text is "Błąd systemu (" + strerror text + ")", so the user still
// sees something specific.
QString PosixError::message() const
{
    if (std::optional<QString> known = knownText(m_code))
        return *known;
    return u"Błąd systemu ("_s + systemText() + u')';
}

// errno is read at the throw, so this must run right after the failing call, before anything else
// can change errno.
void PosixError::throwErrno()
{
    throw PosixError(errno);
}

namespace {

// The errno of ours whose system text Qt worded a failed file call with.
std::optional<int> errnoOfFileError(const QString &errorString)
{
    // The whole string must match, ignoring case; a Qt text with words added around the system
    // text finds no row. strerror_r runs once for each row on every lookup, and the first row
    // whose system text matches wins.
    for (const ErrnoText &entry : errnoTexts) {
        if (errorString.compare(strerrorText(entry.code), Qt::CaseInsensitive) == 0)
            return entry.code;
    }
    return std::nullopt;
}

QString otherFileError(const QString &errorString)
{
    return u"Błąd pliku ("_s + errorString + u')';
}

} // namespace

// For example, an errorString equal to the system text of ENOSPC throws PosixError(ENOSPC), so the
// user reads the no-free-space text; an unmatched string throws a TavoError with the string in
// parentheses.
void throwFileError(const QString &errorString)
{
    if (const std::optional<int> code = errnoOfFileError(errorString))
        throw PosixError(*code);
    throw TavoError(otherFileError(errorString));
}

// The same choice as throwFileError, through the same two helpers, so a reported failure reads
// exactly as a thrown one would.
QString fileErrorText(const QString &errorString)
{
    if (const std::optional<int> code = errnoOfFileError(errorString))
        return PosixError(*code).message();
    return otherFileError(errorString);
}

NetworkError::NetworkError(int code, QString systemText, QString host)
    : m_code(code), m_systemText(std::move(systemText)), m_host(std::move(host))
{
    // Built after all three members are set, since message() reads m_code, m_host and
    // m_systemText.
    m_utf8 = message().toUtf8();
}

bool NetworkError::isConnectionFailure() const
{
    // Only these codes count. Cancellation, SSL and protocol failures, HTTP status errors and
    // ProxyAuthenticationRequiredError all give false, even where message() groups them with
    // connection texts.
    switch (m_code) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::UnknownProxyError:
        return true;
    default:
        return false;
    }
}

QString NetworkError::message() const
{
    // An empty host shows as "?" in every text.
    const QString host = m_host.isEmpty() ? u"?"_s : m_host;
    // The text is copied first because QString::replace changes its object; every "{0}" is
    // replaced.
    const auto withHost = [&](const QString &text) { return QString(text).replace(u"{0}"_s, host); };
    switch (m_code) {
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return withHost(u"Brak połączenia z serwerem {0}. Sprawdź połączenie z internetem."_s);
    case QNetworkReply::ConnectionRefusedError:
        return withHost(u"Serwer {0} odmówił połączenia. Spróbuj ponownie później."_s);
    case QNetworkReply::RemoteHostClosedError:
        return withHost(u"Serwer {0} zerwał połączenie. Spróbuj ponownie później."_s);
    case QNetworkReply::TimeoutError:
        return withHost(u"Serwer {0} nie odpowiedział na czas. Sprawdź połączenie z internetem."_s);
    case QNetworkReply::OperationCanceledError:
        return withHost(u"Przerwano połączenie z serwerem {0}."_s);
    case QNetworkReply::SslHandshakeFailedError:
        return withHost(u"Nie udało się nawiązać bezpiecznego połączenia z serwerem {0}. Sprawdź datę i godzinę komputera."_s);
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
        return withHost(u"Serwer pośredniczący (proxy) nie połączył z serwerem {0}. Sprawdź ustawienia sieci."_s);
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProtocolFailure:
    // A redirect loop, or a redirect from an encrypted address to a plain
    // one, is the server's wrong answer: the clock of this computer, which a
    // failed handshake may mean, has nothing to do with it.
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
        return withHost(u"Serwer {0} wysłał niepoprawną odpowiedź."_s);
    default:
        break;
    }
    // Codes 201 to 499 are the ones QNetworkReply gives for an HTTP error status. Those with a
    // case above have already returned, so for example 203 (ContentNotFoundError) reads
    // "odpowiedział błędem". Any other code, in or out of Qt's enum, keeps the system text in
    // parentheses.
    const int status = m_code;
    if (status >= 201 && status <= 499)
        return withHost(u"Serwer {0} odpowiedział błędem. Spróbuj ponownie później."_s);
    return withHost(u"Błąd połączenia z serwerem {0}"_s) + u" ("_s + m_systemText + u')';
}

QString describe(const std::exception &error)
{
    // The three types are unrelated, so each needs its own cast. Any other std::exception shows
    // its what() decoded as UTF-8.
    if (auto tavo = dynamic_cast<const TavoError *>(&error))
        return tavo->message();
    if (auto posix = dynamic_cast<const PosixError *>(&error))
        return posix->message();
    if (auto network = dynamic_cast<const NetworkError *>(&error))
        return network->message();
    return QString::fromUtf8(error.what());
}

QString describe(std::exception_ptr error)
{
    // Rethrowing is the only way to reach the object behind an exception_ptr. A null pointer, or a
    // thrown value that is no std::exception, gives an empty QString.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return describe(e);
    } catch (...) {
    }
    return QString();
}

bool isConnectionFailure(std::exception_ptr error)
{
    // Only a NetworkError can say true; a null pointer or any other exception gives false.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const NetworkError &e) {
        return e.isConnectionFailure();
    } catch (...) {
    }
    return false;
}
