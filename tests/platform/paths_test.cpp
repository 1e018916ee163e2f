/*
 * Tests the paths functions: string operations on path components, file-system lookups on links,
 * FIFOs and missing entries, link resolution along the longest existing prefix, the
 * single-threaded walk and the concurrent walk. The file-system tests build their trees in a
 * QTemporaryDir, making symbolic links, FIFOs and names that are not UTF-8 through POSIX calls on
 * encoded paths. The single-threaded paths::walk is the reference. walkConcurrently must give the
 * same entries in the same order and the same unreadable entries, and it must list each entered
 * folder once. This must hold for one, two and eight threads, and for several walks running at the
 * same time.
 */
#include "platform/paths.h"
#include "support/modeoverrides.h"
#include "support/qtprinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <fcntl.h>
#include <functional>
#include <thread>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Creates or truncates the file. An ASSERT inside a void helper only returns from the helper,
// which is why the concurrent-walk test checks HasFatalFailure after building its tree.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// Creates a symbolic link at `at` that points to `target` exactly as given. A relative target
// therefore stays relative, as the relative-link case in the resolving test needs.
void link(const QString &target, const QString &at)
{
    ASSERT_EQ(::symlink(paths::encode(target).constData(), paths::encode(at).constData()), 0) << at.toStdString();
}

} // namespace

TEST(PathsComponents, Table)
{
    const struct {
        QString path, last, extension, withoutExtension, parent;
    } cases[] = {
        {u"/a/b.flac"_s, u"b.flac"_s, u"flac"_s, u"/a/b"_s, u"/a"_s},
        {u"/a/b.FLAC"_s, u"b.FLAC"_s, u"FLAC"_s, u"/a/b"_s, u"/a"_s},
        {u"/a/a.b.c"_s, u"a.b.c"_s, u"c"_s, u"/a/a.b"_s, u"/a"_s},
        {u"/a/.flac"_s, u".flac"_s, u""_s, u"/a/.flac"_s, u"/a"_s},
        {u"/a/name."_s, u"name."_s, u""_s, u"/a/name."_s, u"/a"_s},
        {u"/a/name"_s, u"name"_s, u""_s, u"/a/name"_s, u"/a"_s},
        {u"/x.y/z"_s, u"z"_s, u""_s, u"/x.y/z"_s, u"/x.y"_s},
        {u"/a/b.flac/"_s, u"b.flac"_s, u"flac"_s, u"/a/b"_s, u"/a"_s},
        {u"/a/Płyta 2.ogg"_s, u"Płyta 2.ogg"_s, u"ogg"_s, u"/a/Płyta 2"_s, u"/a"_s},
        {u"/a"_s, u"a"_s, u""_s, u"/a"_s, u"/"_s},
        {u"/"_s, u"/"_s, u""_s, u"/"_s, u"/"_s},
    };
    // Each case checks the QString functions and their View counterparts, which must agree. The
    // table fixes these rules. Only the last dot of the last component starts an extension, and
    // case is kept. A leading or trailing dot gives no extension. A trailing slash is ignored. "/"
    // is its own last component and its own parent.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(paths::lastComponent(c.path), c.last);
        EXPECT_EQ(paths::extension(c.path), c.extension);
        EXPECT_EQ(paths::deletingExtension(c.path), c.withoutExtension);
        EXPECT_EQ(paths::parent(c.path), c.parent);
        EXPECT_EQ(paths::deletingExtensionView(c.path).toString(), c.withoutExtension);
        EXPECT_EQ(paths::parentView(c.path).toString(), c.parent);
    }
}

TEST(PathsComposition, AppendingAndStandardizing)
{
    EXPECT_EQ(paths::appending(u"/a"_s, u"b"_s), u"/a/b"_s);
    EXPECT_EQ(paths::appending(u"/a/"_s, u"b"_s), u"/a/b"_s);
    EXPECT_EQ(paths::appending(u"/"_s, u"b"_s), u"/b"_s);
    EXPECT_EQ(paths::appending(u"/a"_s, u"b/c.flac"_s), u"/a/b/c.flac"_s);
    // standardized drops "." components, removes a name together with the ".." after it, merges
    // repeated slashes and drops a trailing slash. ".." at the root stays at the root, and "..a"
    // is an ordinary name.
    EXPECT_EQ(paths::standardized(u"/a/./b/../c//"_s), u"/a/c"_s);
    EXPECT_EQ(paths::standardized(u"/a/b/"_s), u"/a/b"_s);
    EXPECT_EQ(paths::standardized(u"/"_s), u"/"_s);
    EXPECT_EQ(paths::standardized(u"/.."_s), u"/"_s);
    EXPECT_EQ(paths::standardized(u"/../../a/"_s), u"/a"_s);
    EXPECT_EQ(paths::standardized(u"/..a/b"_s), u"/..a/b"_s);
}

TEST(PathsFileSystem, LookupsNeverFollowTheFinalLink)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    // Five bytes, which is the size the table expects for file.flac.
    writeFile(root + u"/file.flac"_s, "12345");
    QDir(root).mkdir(u"folder"_s);
    link(root + u"/folder"_s, root + u"/folderLink"_s);
    link(root + u"/file.flac"_s, root + u"/fileLink"_s);
    // The target is never created, so this link dangles.
    link(root + u"/missing"_s, root + u"/dangling"_s);
    // The FIFO exists and has size 0, yet it is neither a regular file nor a directory.
    ASSERT_EQ(::mkfifo(paths::encode(root + u"/fifo"_s).constData(), 0644), 0);

    const struct {
        QString name;
        bool link, regular, directory, exists;
        std::optional<qint64> size;
    } cases[] = {
        {u"file.flac"_s, false, true, false, true, 5},
        {u"folder"_s, false, false, true, true, std::nullopt},
        {u"folderLink"_s, true, false, false, true, std::nullopt},
        {u"fileLink"_s, true, false, false, true, std::nullopt},
        {u"dangling"_s, true, false, false, false, std::nullopt},
        {u"fifo"_s, false, false, false, true, 0},
        {u"nothing"_s, false, false, false, false, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString path = root + u'/' + c.name;
        // Links report only isSymbolicLink: isRegularFile and isDirectory are false even when the
        // target is a file or a folder. exists, however, is false for the dangling link and true
        // for the links whose targets exist.
        EXPECT_EQ(paths::isSymbolicLink(path), c.link);
        EXPECT_EQ(paths::isRegularFile(path), c.regular);
        EXPECT_EQ(paths::isDirectory(path), c.directory);
        EXPECT_EQ(paths::exists(path), c.exists);
        // Size is checked where the table gives one, and absence of a size only for paths that are
        // neither present nor links. The links' sizes are left unchecked.
        if (c.size) {
            EXPECT_EQ(paths::fileSize(path), c.size);
        } else if (!c.exists && !c.link) {
            EXPECT_FALSE(paths::fileSize(path).has_value());
        }
    }

    // list gives the names in a folder, including links, the dangling link and the FIFO. It gives
    // nullopt for a missing path or for a file, and an empty list, not nullopt, for an empty
    // folder.
    const auto names = paths::list(root);
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(QSet<QString>(names->begin(), names->end()),
              (QSet<QString>{u"file.flac"_s, u"folder"_s, u"folderLink"_s, u"fileLink"_s, u"dangling"_s, u"fifo"_s}));
    EXPECT_FALSE(paths::list(root + u"/nothing"_s).has_value());
    EXPECT_FALSE(paths::list(root + u"/file.flac"_s).has_value());
    EXPECT_EQ(paths::list(root + u"/folder"_s), QStringList());
}

TEST(PathsResolvingLinks, LongestExistingPrefix)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The root is canonicalized so that the expected results built from it match fully resolved
    // paths, even if the temporary folder's own path goes through a link.
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    QDir(root).mkpath(u"real/inner"_s);
    link(root + u"/real"_s, root + u"/link"_s);
    // A relative target, resolved against the folder that holds the link, which is root.
    link(u"real/inner"_s, root + u"/relative"_s);

    const struct {
        QString path, resolved;
    } cases[] = {
        {u"/link"_s, u"/real"_s},
        {u"/link/inner"_s, u"/real/inner"_s},
        {u"/link/missing/x.flac"_s, u"/real/missing/x.flac"_s},
        {u"/relative/a"_s, u"/real/inner/a"_s},
        {u"/./link//inner/"_s, u"/real/inner"_s},
        {u"/real/inner/../inner"_s, u"/real/inner"_s},
        {u"/nothing/here"_s, u"/nothing/here"_s},
    };
    // Links in the longest existing prefix are resolved and the rest is appended unchanged, so
    // "/link/missing/x.flac" becomes "/real/missing/x.flac". Dots and doubled slashes are
    // standardized away. A path whose tail doesn't exist keeps that tail as it is.
    for (const auto &c : cases)
        EXPECT_EQ(paths::resolvingLinks(root + c.path), root + c.resolved) << c.path.toStdString();
}

TEST(PathsWalk, NeverFollowsLinksAndSkipsHidden)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    QDir(root).mkpath(u"sub/deep"_s);
    QDir(root).mkpath(u".hidden"_s);
    writeFile(root + u"/a.flac"_s, "a");
    writeFile(root + u"/.h.flac"_s, "h");
    writeFile(root + u"/.hidden/x.flac"_s, "x");
    writeFile(root + u"/sub/b.flac"_s, "b");
    writeFile(root + u"/sub/deep/c.flac"_s, "c");
    writeFile(root + u"/sub/deep/.d.flac"_s, "d");
    // The link to sub and the loop back to root would make the walk repeat or never end if
    // followed. The walk reports them only as link entries.
    link(root + u"/sub"_s, root + u"/link"_s);
    link(root, root + u"/sub/loop"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + u"/sub/pipe.flac"_s).constData(), 0600), 0);

    // Collects entries keyed by their path relative to root. QMap keeps keys sorted, so the key
    // comparison below does not depend on the order of visits.
    auto walked = [&](bool skipHidden) {
        QMap<QString, paths::WalkEntry> entries;
        paths::walk(root, skipHidden, [&](const paths::WalkEntry &entry) {
            EXPECT_FALSE(entries.contains(entry.path)) << entry.path.toStdString();
            entries.insert(entry.path.mid(root.size() + 1), entry);
            return true;
        });
        return entries;
    };

    const auto visible = walked(true);
    // With skipHidden, names starting with a dot are dropped, and so is everything inside a hidden
    // folder, such as ".hidden/x.flac". Links appear but are not entered: there is no
    // "link/b.flac" and nothing under "sub/loop".
    EXPECT_EQ(visible.keys(), (QStringList{u"a.flac"_s, u"link"_s, u"sub"_s, u"sub/b.flac"_s, u"sub/deep"_s,
                                           u"sub/deep/c.flac"_s, u"sub/loop"_s, u"sub/pipe.flac"_s}));
    // A link to a folder is reported as a link and not as a directory.
    EXPECT_TRUE(visible[u"link"_s].isLink);
    EXPECT_FALSE(visible[u"link"_s].isDirectory);
    EXPECT_TRUE(visible[u"sub/loop"_s].isLink);
    EXPECT_TRUE(visible[u"sub"_s].isDirectory);
    EXPECT_TRUE(visible[u"sub/deep/c.flac"_s].isRegular);
    EXPECT_FALSE(visible[u"sub/deep/c.flac"_s].isLink);
    // A FIFO is neither a file nor a folder.
    EXPECT_FALSE(visible[u"sub/pipe.flac"_s].isRegular);
    EXPECT_FALSE(visible[u"sub/pipe.flac"_s].isDirectory);
    EXPECT_FALSE(visible[u"sub/pipe.flac"_s].isLink);

    const auto all = walked(false);
    for (const QString &hidden : {u".h.flac"_s, u".hidden"_s, u".hidden/x.flac"_s, u"sub/deep/.d.flac"_s})
        EXPECT_TRUE(all.contains(hidden)) << hidden.toStdString();
    // Including hidden entries adds exactly the four dot-named entries and nothing else.
    EXPECT_EQ(all.size(), visible.size() + 4);

    // Depth first: a folder comes before everything inside it.
    QStringList order;
    paths::walk(root, true, [&](const paths::WalkEntry &e) {
        order.append(e.path.mid(root.size() + 1));
        return true;
    });
    // Only the order of a parent before its children is checked, not the order among siblings.
    EXPECT_LT(order.indexOf(u"sub"_s), order.indexOf(u"sub/deep"_s));
    EXPECT_LT(order.indexOf(u"sub/deep"_s), order.indexOf(u"sub/deep/c.flac"_s));

    // The visitor stops the walk.
    int visits = 0;
    // The visitor returns false on its third call (3 < 3 fails), and no fourth call follows.
    paths::walk(root, false, [&](const paths::WalkEntry &) { return ++visits < 3; });
    EXPECT_EQ(visits, 3);

    // A missing root is an empty walk.
    paths::walk(root + u"/nothing"_s, false, [&](const paths::WalkEntry &) {
        // Fails the test if the visitor is called at all for the missing root.
        ADD_FAILURE();
        return true;
    });
}

TEST(PathsEncode, Utf8FileNames)
{
    // encode gives the path's UTF-8 bytes, the form that the POSIX calls in these tests take.
    EXPECT_EQ(paths::encode(u"/a/Płyta é"_s), QByteArray("/a/P\xc5\x82yta \xc3\xa9"));
}

namespace {

// A tree of `artists` folders of `albums` folders of three files each.
void makeLibrary(const QString &root, int artists, int albums)
{
    // Each album gets 01.flac to 03.flac and a cover.jpg, so a library holds three audio files per
    // album. For example, 12 artists × 5 albums gives 180, as the "many folders" case expects.
    for (int a = 0; a < artists; ++a) {
        for (int b = 0; b < albums; ++b) {
            const QString album = root + QString::asprintf("/Artist %d/Album %d", a, b);
            ASSERT_TRUE(QDir().mkpath(album));
            for (int t = 1; t <= 3; ++t)
                writeFile(album + QString::asprintf("/%02d.flac", t), "t");
            writeFile(album + u"/cover.jpg"_s, "c");
        }
    }
}

} // namespace

// The concurrent walk gives what the walk one folder after another gives, in
// the same order, whatever the number of threads, on trees that show the
// walk's faults.
TEST(PathsWalk, ConcurrentWalkGivesWhatTheWalkGives)
{
    // A named tree builder with the audio-file and unreadable counts that the visible walk must
    // find. undo runs after the checks.
    struct Case {
        const char *name;
        std::function<void(const QString &root)> make;
        qsizetype files;       // audio files found
        qsizetype unreadables; // entries with names that are not UTF-8
        std::function<void(const QString &root)> undo = {}; // what the temporary folder can't remove
    };
    const Case cases[] = {
        {"empty", [](const QString &) {}, 0, 0},
        {"one file", [](const QString &root) { writeFile(root + u"/a.flac"_s, "a"); }, 1, 0},
        {"one album", [](const QString &root) { makeLibrary(root, 1, 1); }, 3, 0},
        {"many folders", [](const QString &root) { makeLibrary(root, 12, 5); }, 180, 0},
        {"deep", [](const QString &root) {
             // Deeper than a thread's stack would allow were each level a call,
             // with a folder beside every level.
             QString path = root;
             // Each level also gets a sibling "d_" folder, so every level leaves a folder still to
             // visit while the walk goes deeper.
             for (int level = 0; level < 1000; ++level) {
                 path += u"/d"_s;
                 ASSERT_TRUE(QDir().mkdir(path));
                 ASSERT_TRUE(QDir().mkdir(path + u"_"_s));
             }
             writeFile(path + u"/bottom.flac"_s, "b");
         }, 1, 0},
        {"faults", [](const QString &root) {
             // 20 artists × 2 albums × 3 gives 120 files. The extra one is
             // "Live.flac/Inner/01.flac": the folder named like audio is not a regular file, but
             // the file inside it is. The links, the FIFO, the hidden files, the unreadable names
             // and the locked folder's contents add none.
             makeLibrary(root, 20, 2);
             const QString outside = root + u"/Artist 0/Album 0"_s;
             link(outside, root + u"/Artist 1/folder link"_s);
             link(outside + u"/01.flac"_s, root + u"/Artist 1/file link.flac"_s);
             link(root + u"/missing"_s, root + u"/Artist 2/dangling.flac"_s);
             link(root, root + u"/Artist 2/Album 1/loop"_s);
             writeFile(root + u"/Artist 3/.hidden.flac"_s, "h");
             ASSERT_TRUE(QDir().mkpath(root + u"/.Hidden/Album"_s));
             writeFile(root + u"/.Hidden/Album/01.flac"_s, "h");
             ASSERT_TRUE(QDir().mkpath(root + u"/Artist 3/Live.flac/Inner"_s));
             writeFile(root + u"/Artist 3/Live.flac/Inner/01.flac"_s, "i");
             ASSERT_EQ(::mkfifo(paths::encode(root + u"/Artist 4/pipe.flac"_s).constData(), 0600), 0);
             const QByteArray raw = paths::encode(root + u"/Artist 5"_s);
             ASSERT_EQ(::mkdir(QByteArray(raw + "/bad\xff folder").constData(), 0755), 0);
             ASSERT_EQ(::mkdir(QByteArray(raw + "/bad\xff folder/Album").constData(), 0755), 0);
             for (const QByteArray &file : {QByteArray("/bad\xfe.flac"), QByteArray("/bad\xff folder/x.flac"),
                                            QByteArray("/Album 0/bad\xfe\xff.flac")}) {
                 const int fd = ::open(QByteArray(raw + file).constData(), O_CREAT | O_WRONLY, 0644);
                 ASSERT_GE(fd, 0) << file.constData();
                 ::close(fd);
             }
             ASSERT_TRUE(QDir().mkpath(root + u"/Artist 4/Locked/Inner"_s));
             writeFile(root + u"/Artist 4/Locked/01.flac"_s, "l");
             writeFile(root + u"/Artist 4/Locked/Inner/02.flac"_s, "l");
             // Mode 0 makes the folder impossible to list, so its two files must not be found.
             ASSERT_EQ(::chmod(paths::encode(root + u"/Artist 4/Locked"_s).constData(), 0), 0);
         }, 20 * 2 * 3 + 1, 3, [](const QString &root) {
             ::chmod(paths::encode(root + u"/Artist 4/Locked"_s).constData(), 0755);
             // Entries are removed by their raw byte names, files before folders and the inner
             // folder before the outer one, because rmdir only removes empty folders.
             const QByteArray raw = paths::encode(root + u"/Artist 5"_s);
             for (const char *file : {"/bad\xfe.flac", "/bad\xff folder/x.flac", "/Album 0/bad\xfe\xff.flac"})
                 ::unlink(QByteArray(raw + file).constData());
             ::rmdir(QByteArray(raw + "/bad\xff folder/Album").constData());
             ::rmdir(QByteArray(raw + "/bad\xff folder").constData());
         }},
    };
    // A regular file whose extension is exactly "flac". QString == is case-sensitive, so links,
    // FIFOs and folders named .flac do not match.
    const auto audio = [](const paths::WalkEntry &e) { return e.isRegular && paths::extension(e.path) == u"flac"_s; };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString root = dir.path() + u"/Music"_s;
        ASSERT_TRUE(QDir().mkdir(root));
        c.make(root);
        // ASSERTs in make only leave the lambda, so a fatal failure is caught here before a
        // half-built tree is walked.
        if (::testing::Test::HasFatalFailure())
            return;
        // The locked folder can't be listed, as root too.
        withoutModeOverrides([&] {
            for (const bool skipHidden : {true, false}) {
                SCOPED_TRACE(skipHidden ? "visible" : "all");
                QStringList walked, everything;
                std::vector<paths::WalkEntry> unreadable;
                // The reference walk records every entry in visit order, records the audio files
                // separately, and collects the entries whose names couldn't be read.
                paths::walk(root, skipHidden, [&](const paths::WalkEntry &e) {
                    everything.append(e.path);
                    if (audio(e))
                        walked.append(e.path);
                    return true;
                }, &unreadable);
                QStringList unreadablePaths;
                for (const paths::WalkEntry &e : unreadable)
                    unreadablePaths.append(e.path);
                // With hidden entries included, the hidden .flac files in the faults tree add to
                // the count, so only a lower bound is checked.
                if (skipHidden) {
                    EXPECT_EQ(walked.size(), c.files);
                    EXPECT_EQ(qsizetype(unreadable.size()), c.unreadables);
                    EXPECT_FALSE(walked.contains(root + u"/Artist 4/Locked/01.flac"_s));
                } else {
                    EXPECT_GE(walked.size(), c.files);
                }
                // No path is visited twice, so neither the folder link nor the loop is followed.
                EXPECT_EQ(QSet<QString>(everything.begin(), everything.end()).size(), everything.size());

                for (const int threads : {1, 2, 8}) {
                    SCOPED_TRACE(threads);
                    std::vector<paths::WalkEntry> concurrentUnreadable;
                    // Gives one vector of entries per root, in the order of the roots, keeping
                    // only entries that pass the predicate. Roots may repeat or lie inside one
                    // another.
                    const auto found = paths::walkConcurrently({root, root + u"/Artist 3"_s, root}, skipHidden,
                                                               threads, audio, &concurrentUnreadable);
                    ASSERT_EQ(found.size(), 3u);
                    QStringList paths;
                    for (const paths::WalkEntry &e : found[0])
                        paths.append(e.path);
                    EXPECT_EQ(paths, walked);
                    // Each root gives its own files, the same root twice alike.
                    EXPECT_EQ(found[2].size(), found[0].size());
                    QStringList inner;
                    for (const paths::WalkEntry &e : found[1])
                        inner.append(e.path);
                    // The nested root gives exactly the reference files below Artist 3, in the
                    // same order.
                    EXPECT_EQ(inner, walked.filter(root + u"/Artist 3/"_s));
                    QStringList concurrentPaths;
                    for (const paths::WalkEntry &e : concurrentUnreadable)
                        concurrentPaths.append(e.path);
                    // Unreadable entries are gathered from the roots in turn. The first and third
                    // roots each add the reference list, and Artist 3 adds none, so the list
                    // appears twice.
                    EXPECT_EQ(concurrentPaths, unreadablePaths + unreadablePaths);

                    // Every entry, each once, with its kind.
                    std::vector<paths::WalkEntry> allUnreadable;
                    // A predicate that accepts everything must reproduce the reference walk's full
                    // entry sequence.
                    const auto all = paths::walkConcurrently(
                        {root}, skipHidden, threads, [](const paths::WalkEntry &) { return true; }, &allUnreadable);
                    QStringList allPaths;
                    for (const paths::WalkEntry &e : all[0]) {
                        allPaths.append(e.path);
                        if (e.isLink) {
                            // A link is only a link; it is never also given its target's kind.
                            EXPECT_FALSE(e.isDirectory || e.isRegular) << e.path.toStdString();
                        }
                    }
                    EXPECT_EQ(allPaths, everything);
                    EXPECT_EQ(allUnreadable.size(), unreadable.size());

                    // Each folder the walk entered and could list once, with
                    // the names list() gives (hidden ones too) and its time.
                    std::vector<paths::FolderListing> listings;
                    // The last argument collects one FolderListing per folder listed. Unreadable
                    // entries are not collected here (nullptr).
                    paths::walkConcurrently({root}, skipHidden, threads, audio, nullptr, &listings);
                    QStringList entered = {root};
                    for (const paths::WalkEntry &e : all[0]) {
                        // The expected folders are the root plus every real directory in the walk
                        // that list() can read. The locked folder fails list() and is left out,
                        // and hidden folders are absent when skipHidden is set.
                        if (e.isDirectory && !e.isLink && paths::list(e.path))
                            entered.append(e.path);
                    }
                    QStringList listed;
                    for (const paths::FolderListing &l : listings) {
                        listed.append(l.folder);
                        const std::optional<QStringList> names = paths::list(l.folder);
                        ASSERT_TRUE(names.has_value()) << l.folder.toStdString();
                        EXPECT_EQ(QSet<QString>(l.names.cbegin(), l.names.cend()),
                                  QSet<QString>(names->cbegin(), names->cend()))
                            << l.folder.toStdString();
                        struct stat st {};
                        ASSERT_EQ(::stat(paths::encode(l.folder).constData(), &st), 0);
                        // modified is the folder's st_mtim in nanoseconds, so 2 seconds and 5
                        // nanoseconds gives 2000000005.
                        EXPECT_EQ(l.modified, qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec);
                    }
                    // Only which folders were listed is compared, not the order in which the
                    // listings were recorded.
                    listed.sort();
                    entered.sort();
                    EXPECT_EQ(listed, entered);
                }
            }
        });
        // Restores what the builder changed so the temporary folder can remove the tree.
        if (c.undo)
            c.undo(root);
    }
}

// Walks at once, each adding threads as its folders pile up: they share the
// threads walks keep, and each still gives its own whole tree, in order.
TEST(PathsWalk, WalksAtOnceEachGiveTheirWholeTree)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Enough folders waiting at once for every walk to ask for threads.
    constexpr int artists = 12;
    // 12 artists × 10 albums gives 120 album folders per library, each holding one .flac file.
    constexpr int albums = 10;
    QStringList roots;
    for (const QString &library : {u"One"_s, u"Two"_s, u"Three"_s}) {
        const QString root = dir.path() + u'/' + library;
        roots.append(root);
        for (int a = 0; a < artists; ++a) {
            for (int b = 0; b < albums; ++b) {
                const QString album = root + u"/Artist %1/Album %2"_s.arg(a).arg(b);
                ASSERT_TRUE(QDir().mkpath(album));
                // The file name carries the library's name, so a file that lands in another walk's
                // result would not match the expected paths.
                writeFile(album + u"/01 " + library + u".flac"_s, "fLaC");
            }
        }
    }
    const auto audio = [](const paths::WalkEntry &e) { return e.isRegular && paths::extension(e.path) == u"flac"_s; };
    const auto pathsOf = [](const std::vector<paths::WalkEntry> &entries) {
        QStringList found;
        for (const paths::WalkEntry &e : entries)
            found.append(e.path);
        return found;
    };
    // Reference results from the single-threaded walk, one per library.
    std::vector<QStringList> expected;
    for (const QString &root : roots) {
        QStringList walked;
        paths::walk(root, true, [&](const paths::WalkEntry &e) {
            if (audio(e))
                walked.append(e.path);
            return true;
        });
        ASSERT_EQ(walked.size(), artists * albums);
        expected.push_back(walked);
    }
    // Twice over, so that the second round finds the first one's threads.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::vector<std::vector<paths::WalkEntry>>> found(roots.size());
        std::vector<std::thread> walkers;
        for (qsizetype r = 0; r < roots.size(); ++r) {
            // Each walker thread runs its own concurrent walk with up to 8 threads, and all three
            // run at the same time.
            walkers.emplace_back([&, r] {
                std::vector<paths::FolderListing> listings;
                // Each thread writes only its own preallocated slot, so the vector of results is
                // never resized while the threads run.
                found[size_t(r)] = paths::walkConcurrently({roots.at(r)}, true, 8, audio, nullptr, &listings);
                // One listing each for the root, the 12 artist folders and the 120 album folders
                // gives 133.
                EXPECT_EQ(listings.size(), size_t(1 + artists + artists * albums));
            });
        }
        // All walkers are joined before their results are read.
        for (std::thread &walker : walkers)
            walker.join();
        for (qsizetype r = 0; r < roots.size(); ++r) {
            ASSERT_EQ(found[size_t(r)].size(), 1u);
            EXPECT_EQ(pathsOf(found[size_t(r)][0]), expected[size_t(r)]);
        }
    }
}
