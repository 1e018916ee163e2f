/*
 * Searches the online release-group catalogue for an album and downloads the chosen candidate's
 * front cover. The answer is decoded strictly: each helper throws DecodingError naming the JSON
 * path of the first wrong or missing field. CoverSearch::search checks the cache, then sends at
 * most two requests, each through a reserved slot. Slots are spaced by the timing's spacing, and
 * the second request also waits the retry delay first. One mutex guards the next slot, the wait
 * count, the cache, the timing and the observer. It is released before every wait and every
 * request, so a slow network never blocks other callers from the cache.
 */
#include "media/coversearch.h"

#include "media/artwork.h"
#include "platform/errors.h"
#include "platform/http.h"
#include "platform/text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QScopeGuard>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Given to the request as its body limit; a 200 answer longer than this is also refused with a
// TavoError.
constexpr qsizetype maxSearchBody = 999'999;
// The number of release groups each search asks for.
constexpr qsizetype searchLimit = 10;
// The most release groups one page of the service ever lists (its largest
// limit); an answer with more is not one of its pages.
constexpr qsizetype maxCandidates = 100;
// Given to the request as its body limit; a 200 image body of this size or larger is refused.
constexpr qint64 maxImageBytes = 8'000'000;
// Each call ends by its time-out, however slowly the answer keeps coming. A
// search answer is a few tens of kilobytes; an image may be the full 8 MB,
// which a line of 0.4 Mbit/s carries in under three minutes. A line silent for
// 35 s is given up on sooner.
constexpr int searchTimeoutMs = 25'000;
constexpr int imageTimeoutMs = 180'000;
constexpr int imageSilenceTimeoutMs = 35'000;

// Only rate limiting (429) and these server failures earn the single retry; 404 and every other
// status end the call at once.
bool isRetryable(int status)
{
    return status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

// Case and diacritics folded, then only letters and numbers kept (a grapheme
// counts when its first code point is one).
QString fold(const QString &value)
{
    // For example, "Sigur Rós!" folds to "sigurros": the accent and case are folded away, and the
    // space and "!" are dropped.
    const QString folded = text::foldCaseAndDiacritics(value);
    QString kept;
    for (const QString &grapheme : text::graphemes(folded)) {
        // An empty grapheme yields 0, which is not a letter or number, so it is dropped.
        const char32_t first = grapheme.toUcs4().value(0);
        if (QChar::isLetterOrNumber(first))
            kept += grapheme;
    }
    return kept;
}

// Cancellation throws the same type as a failed request, with the Cancelled code, so callers
// handle it through the NetworkError path.
[[noreturn]] void cancelled()
{
    throw NetworkError(HttpClient::Cancelled, u"Operation canceled"_s, ServiceBase::musicBrainz().host());
}

// --- strict decoding of the search answer ---

QJsonValue required(const QJsonObject &object, const QString &key, const QString &where)
{
    // Only an absent key throws here; a key present with null is returned and then fails the
    // caller's type check.
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        throw DecodingError(where + u": missing key \""_s + key + u'"');
    return *it;
}

QString requiredString(const QJsonObject &object, const QString &key, const QString &where)
{
    const QJsonValue value = required(object, key, where);
    if (!value.isString())
        throw DecodingError(where + u": \""_s + key + u"\" is not a string"_s);
    return value.toString();
}

// Absent and null both mean no value, but a present value of any other type is an error rather
// than ignored.
std::optional<QString> optionalString(const QJsonObject &object, const QString &key, const QString &where)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw DecodingError(where + u": \""_s + key + u"\" is not a string"_s);
    return value.toString();
}

std::optional<qint64> optionalInteger(const QJsonObject &object, const QString &key, const QString &where)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    // The bound stays just under 2^53, so the double holds the integer exactly and the cast cannot
    // overflow. For example, 95 is accepted, while 95.5 or the string "95" throws.
    const double number = value.toDouble(std::nan(""));
    // An integer field takes only an integral number that fits.
    if (!value.isDouble() || !std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 9.0e15)
        throw DecodingError(where + u": \""_s + key + u"\" is not an integer"_s);
    return qint64(number);
}

QJsonObject asObject(const QJsonValue &value, const QString &where)
{
    if (!value.isObject())
        throw DecodingError(where + u" is not an object"_s);
    return value.toObject();
}

QJsonArray asArray(const QJsonValue &value, const QString &where)
{
    if (!value.isArray())
        throw DecodingError(where + u" is not an array"_s);
    return value.toArray();
}

// `where` names the position for error details, such as "release-groups[3].artist-credit[0]". The
// credit array is required but may be empty, which leaves artist() empty.
CoverCandidate decodeCandidate(const QJsonObject &object, const QString &where)
{
    CoverCandidate candidate;
    candidate.id = requiredString(object, u"id"_s, where);
    candidate.title = requiredString(object, u"title"_s, where);
    const QJsonArray credits = asArray(required(object, u"artist-credit"_s, where), where + u".artist-credit"_s);
    for (qsizetype i = 0; i < credits.size(); ++i) {
        const QString at = where + u".artist-credit["_s + QString::number(i) + u']';
        candidate.artistCredit.append({requiredString(asObject(credits.at(i), at), u"name"_s, at)});
    }
    candidate.score = optionalInteger(object, u"score"_s, where);
    candidate.firstReleaseDate = optionalString(object, u"first-release-date"_s, where);
    candidate.primaryType = optionalString(object, u"primary-type"_s, where);
    return candidate;
}

} // namespace

// --- CoverCandidate ---

QString CoverCandidate::artist() const
{
    // For example, credits "A" and "B" give "A & B"; no credits give an empty string.
    QStringList names;
    for (const Credit &credit : artistCredit)
        names.append(credit.name);
    return names.join(u" & "_s);
}

QUrl CoverCandidate::artworkURL() const
{
    // The id is checked as a UUID in decode() and again in image() before this address is used for
    // a download.
    return ServiceBase::coverArtArchive().resolved(QUrl(u"release-group/"_s + id + u"/front-500"_s));
}

QUrl CoverCandidate::pageURL() const
{
    return ServiceBase::musicBrainz().resolved(QUrl(u"release-group/"_s + id));
}

// A candidate with no type passes the type check. An artist or title made only of punctuation
// folds to empty and never matches. A missing score rejects; 95 passes and 94 fails.
bool CoverCandidate::matches(const QString &artistName, const QString &albumTitle) const
{
    if (primaryType && *primaryType != u"Album"_s)
        return false;
    const QString wantedArtist = fold(artistName);
    const QString wantedTitle = fold(albumTitle);
    if (wantedArtist.isEmpty() || wantedTitle.isEmpty())
        return false;
    if (!score || *score < 95)
        return false;
    return fold(artist()) == wantedArtist && fold(title) == wantedTitle;
}

// --- DecodingError ---

DecodingError::DecodingError(QString detail)
    : m_detail(std::move(detail)), m_utf8(message().toUtf8())
{
}

// The text is fixed whatever the detail says; the constructor encodes it once so what() can return
// a pointer that stays valid.
QString DecodingError::message() const
{
    return u"Nie można odczytać danych, ponieważ mają niepoprawny format."_s;
}

// --- CoverSearch ---

CoverSearch &CoverSearch::shared()
{
    // A function-local static, so initialisation is thread-safe and every caller shares one set of
    // slots and one cache.
    static CoverSearch instance;
    return instance;
}

QString CoverSearch::query(const QString &artist, const QString &title)
{
    const auto escape = [](QString value) {
        value.replace(u"\\"_s, u"\\\\"_s);
        value.replace(u"\""_s, u"\\\""_s);
        return value;
    };
    return u"releasegroup:\""_s + escape(title) + u"\" AND artist:\""_s + escape(artist) + u"\""_s;
}

QList<CoverCandidate> CoverSearch::decode(const QByteArray &data)
{
    QJsonParseError parseError;
    // Any structural fault throws with a detail. Groups whose id is not a UUID are skipped
    // silently, keeping the order of the rest.
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw DecodingError(u"not JSON: "_s + parseError.errorString());
    if (!document.isObject())
        throw DecodingError(u"the answer is not an object"_s);
    const QJsonArray groups = asArray(required(document.object(), u"release-groups"_s, u"answer"_s), u"release-groups"_s);
    QList<CoverCandidate> candidates;
    for (qsizetype i = 0; i < groups.size(); ++i) {
        const QString where = u"release-groups["_s + QString::number(i) + u']';
        CoverCandidate candidate = decodeCandidate(asObject(groups.at(i), where), where);
        // The addresses built from it must stay on the services' own paths.
        if (text::isUuid(candidate.id))
            candidates.append(std::move(candidate));
    }
    return candidates;
}

void CoverSearch::sleepUntil(Clock::time_point until, const std::atomic_bool *cancel)
{
    // The guard is declared after the lock, so it runs while the lock is held, including when
    // cancelled() throws. wait_until releases the mutex while it sleeps.
    std::unique_lock lock(m_mutex);
    ++m_waits;
    const auto waited = qScopeGuard([this] { --m_waits; }); // under the lock again, however it ends
    for (;;) {
        if (cancel && cancel->load())
            cancelled();
        const auto now = Clock::now();
        if (now >= until)
            return;
        // Bounded slices, so a flag set without wakeWaiters() is still seen.
        m_wake.wait_until(lock, std::min(until, now + std::chrono::milliseconds(100)));
    }
}

void CoverSearch::wakeWaiters()
{
    // Notifying under the lock means a waiter between its flag check and its wait cannot miss the
    // wake-up.
    std::lock_guard lock(m_mutex);
    m_wake.notify_all();
}

void CoverSearch::reserveSearchSlot(const std::atomic_bool *cancel)
{
    Clock::time_point slot;
    {
        std::lock_guard lock(m_mutex);
        const auto now = Clock::now();
        slot = std::max(m_nextRequest, now);
        // Reserved before waiting, so a caller cancelled while it waits still
        // keeps the next one from going out early.
        m_nextRequest = slot + m_timing.spacing;
    }
    sleepUntil(slot, cancel);
}

QList<CoverCandidate> CoverSearch::search(const QString &artist, const QString &title, const std::atomic_bool *cancel)
{
    if (text::trimmedBlanksAndNewlines(artist).isEmpty() || text::trimmedBlanksAndNewlines(title).isEmpty())
        throw TavoError(u"Podaj wykonawcę i tytuł albumu."_s);
    const QString q = query(artist, title);
    // The cache key is the NFC form, so composed and decomposed spellings of the same names share
    // one entry. A cached result returns without taking a slot.
    const QString key = text::nfc(q);
    std::chrono::milliseconds retryDelay;
    std::function<void(const QUrl &)> observer;
    {
        std::lock_guard lock(m_mutex);
        const auto cached = m_cache.constFind(key);
        if (cached != m_cache.cend())
            return *cached;
        // Timing and observer are copied under the lock, so the lock is not needed during the
        // requests.
        retryDelay = m_timing.retryDelay;
        observer = m_sendObserver;
    }

    // The address is built by hand around the encoded query value and parsed in strict mode.
    const QByteArray address = ServiceBase::musicBrainz().toEncoded() + "ws/2/release-group/?query="
                               + HttpClient::queryValue(q).toLatin1() + "&fmt=json&limit="
                               + QByteArray::number(searchLimit);
    HttpRequest request;
    request.url = QUrl::fromEncoded(address, QUrl::StrictMode);
    request.timeoutMs = searchTimeoutMs;
    request.reloadIgnoringCache = true;
    request.headers = {{"User-Agent", QByteArray(HttpClient::userAgent)}};
    request.cancel = cancel;
    request.maxBodyBytes = maxSearchBody;

    int status = 0;
    // The first attempt goes out at its slot. The second waits the retry delay and then reserves a
    // fresh slot, so the retry still keeps the spacing. A second failure, or a non-retryable first
    // status, breaks out to the HTTP error. Errors thrown by HttpClient::get propagate unchanged.
    for (int attempt = 1;; ++attempt) {
        if (attempt == 2) {
            sleepUntil(Clock::now() + retryDelay, cancel);
        }
        reserveSearchSlot(cancel);
        if (observer)
            observer(request.url);
        const HttpResponse response = HttpClient::get(request);
        status = response.status;
        if (status == 200) {
            if (response.body.size() > maxSearchBody)
                throw TavoError(u"Odpowiedź katalogu jest zbyt duża."_s);
            QList<CoverCandidate> candidates = decode(response.body);
            // An answer of a million bytes could list thousands of groups:
            // no more than a page of the service holds are kept, so no caller
            // lists (and fetches a thumbnail for) thousands.
            if (candidates.size() > maxCandidates)
                candidates.resize(maxCandidates);
            std::lock_guard lock(m_mutex);
            m_cache.insert(key, candidates);
            return candidates;
        }
        if (attempt == 1 && isRetryable(status))
            continue;
        break;
    }
    throw TavoError(u"Katalog okładek jest chwilowo niedostępny (HTTP "_s + QString::number(status)
                    + u"). Spróbuj ponownie później."_s);
}

QByteArray CoverSearch::image(const CoverCandidate &candidate, const std::atomic_bool *cancel)
{
    // The id is checked again because a candidate need not come from decode().
    if (!text::isUuid(candidate.id))
        throw TavoError(u"Nieprawidłowy identyfikator albumu."_s);
    std::chrono::milliseconds retryDelay;
    {
        std::lock_guard lock(m_mutex);
        retryDelay = m_timing.retryDelay;
    }
    HttpRequest request;
    request.url = candidate.artworkURL();
    request.timeoutMs = imageTimeoutMs;
    request.silenceTimeoutMs = imageSilenceTimeoutMs;
    request.reloadIgnoringCache = true;
    request.cancel = cancel;
    request.maxBodyBytes = maxImageBytes;

    // Image downloads take no search slot, and the one retry waits only the retry delay.
    HttpResponse response = HttpClient::get(request);
    if (isRetryable(response.status)) {
        // Clearing the first response frees its body before the wait.
        response = {};
        sleepUntil(Clock::now() + retryDelay, cancel);
        response = HttpClient::get(request);
    }
    if (response.status == 404)
        throw TavoError(u"To wydanie nie ma dostępnej przedniej okładki. Wybierz inny wynik lub własny obraz."_s);
    if (response.status == 200) {
        // An empty 200 body is refused here, rather than being handed to the JPEG conversion.
        if (response.body.isEmpty() || response.body.size() >= maxImageBytes)
            throw TavoError(u"Obraz jest pusty lub zbyt duży."_s);
        return Artwork::baselineJPEG(response.body);
    }
    throw TavoError(u"Archiwum nie udostępniło obrazu (HTTP "_s + QString::number(response.status)
                    + u"). Spróbuj ponownie później."_s);
}

void CoverSearch::resetForTesting()
{
    // m_waits is left alone, because it counts callers still inside sleepUntil.
    std::lock_guard lock(m_mutex);
    m_cache.clear();
    m_nextRequest = Clock::time_point::min();
    m_timing = Timing();
    m_sendObserver = nullptr;
}

void CoverSearch::setTimingForTesting(Timing timing)
{
    std::lock_guard lock(m_mutex);
    m_timing = timing;
}

int CoverSearch::waitsForTesting()
{
    std::lock_guard lock(m_mutex);
    return m_waits;
}

void CoverSearch::setSendObserverForTesting(std::function<void(const QUrl &)> observer)
{
    std::lock_guard lock(m_mutex);
    m_sendObserver = std::move(observer);
}
