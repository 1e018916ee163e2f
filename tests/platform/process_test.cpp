/*
 * Tests Process::run and Process::countOutput by running /bin/sh scripts and a few system tools.
 * run returns standard output and standard error as one text, and the tool's standard input is at
 * its end from the start. A non-zero exit or a kill throws an error whose message is the tool's
 * output, or a general message when that output is empty or not UTF-8, and whose exit code is
 * empty after a kill. A tool that can't be started throws PosixError carrying errno. countOutput
 * counts only standard output bytes and stops a tool once the count passes the limit.
 */
#include "platform/errors.h"
#include "platform/process.h"

#include <gtest/gtest.h>
#include <cerrno>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

QString sh(const QString &script)
{
    return Process::run(u"/bin/sh"_s, {u"-c"_s, script});
}

// Returns the message of the TavoError the script must cause, or an empty string along with a
// recorded failure if nothing is thrown.
QString failure(const QString &script)
{
    try {
        sh(script);
    } catch (const TavoError &error) {
        return error.message();
    }
    ADD_FAILURE() << "no TavoError for " << script.toStdString();
    return {};
}

} // namespace

TEST(Process, JoinsOutputAndErrorInOrderOfWriting)
{
    // The middle line goes to standard error, yet the three lines come back in the order they were
    // written.
    EXPECT_EQ(sh(u"echo one; echo two >&2; echo trzy"_s), u"one\ntwo\ntrzy\n"_s);
}

TEST(Process, PassesArgumentsUnchangedAndInOrder)
{
    // The arguments reach printf without a shell, so the space, the asterisk and the non-ASCII
    // word arrive unchanged.
    const QString out = Process::run(u"/usr/bin/printf"_s, {u"%s|%s|%s"_s, u"a b"_s, u"*"_s, u"żółw"_s});
    EXPECT_EQ(out, u"a b|*|żółw"_s);
}

TEST(Process, NonZeroExitThrowsTheToolsOutput)
{
    struct Case {
        QString script;
        QString message;
    } cases[] = {
        {u"echo 'unzip: cannot find zipfile' >&2; exit 9"_s, u"unzip: cannot find zipfile\n"_s},
        {u"printf 'Zły plik'; exit 1"_s, u"Zły plik"_s},
        // Output that isn't UTF-8, or no output at all, gets the general message.
        {u"printf '\\377\\376bad'; exit 2"_s, u"Błąd narzędzia systemowego."_s},
        {u"exit 3"_s, u"Błąd narzędzia systemowego."_s},
        {u"kill -9 $$"_s, u"Błąd narzędzia systemowego."_s},
    };
    // For example, exit 9 with a line on standard error makes that line, newline included, the
    // error's message.
    for (const Case &c : cases)
        EXPECT_EQ(failure(c.script), c.message) << c.script.toStdString();
}

TEST(Process, FailureCarriesTheToolsExitCode)
{
    // A caller tells a full disk (unzip's 50) from damaged data by the code.
    struct Case {
        QString script;
        std::optional<int> code;
    } cases[] = {
        {u"echo 'write error (disk full?)'; exit 50"_s, 50},
        {u"exit 3"_s, 3},
        {u"kill -9 $$"_s, std::nullopt},
    };
    for (const Case &c : cases) {
        try {
            sh(c.script);
            ADD_FAILURE() << "no error for " << c.script.toStdString();
        } catch (const Process::ToolError &error) {
            // A process killed by a signal has no exit code, so exitCode() is nullopt.
            EXPECT_EQ(error.exitCode(), c.code) << c.script.toStdString();
        }
    }
    try {
        Process::countOutput(u"/bin/sh"_s, {u"-c"_s, u"exit 50"_s}, 1000);
        ADD_FAILURE() << "no error";
    } catch (const Process::ToolError &error) {
        EXPECT_EQ(error.exitCode(), 50);
    }
}

TEST(Process, SuccessWithInvalidUtf8GivesEmptyText)
{
    // A successful run whose output isn't UTF-8 gives a null QString rather than an error.
    EXPECT_EQ(sh(u"printf '\\377abc'"_s), QString());
}

TEST(Process, NeverWaitsOnStandardInput)
{
    // A tool that reads its input (as unzip does when it asks a question) sees
    // end of input at once instead of hanging.
    EXPECT_EQ(sh(u"read answer; echo \"got:$answer\""_s), u"got:\n"_s);
    // cat with no arguments copies standard input, so it ends at once with no output.
    EXPECT_EQ(Process::run(u"/bin/cat"_s, {}), QString());
}

TEST(Process, LargeOutputDoesNotBlockTheTool)
{
    // Three million bytes, more than a pipe buffer holds, must be read while the tool runs, or the
    // tool would block on a full pipe and never exit.
    const QString out = sh(u"head -c 3000000 /dev/zero | tr '\\0' x"_s);
    EXPECT_EQ(out.size(), 3000000);
}

TEST(Process, MissingToolThrowsPosixError)
{
    try {
        Process::run(u"/nonexistent/tool"_s, {});
        FAIL() << "no error";
    } catch (const PosixError &error) {
        EXPECT_EQ(error.code(), ENOENT);
    }
}

TEST(ProcessCountOutput, CountsWithoutHoldingAndStopsAtTheLimit)
{
    const auto count = [](const QString &script, qint64 limit) {
        return Process::countOutput(u"/bin/sh"_s, {u"-c"_s, script}, limit);
    };
    // Standard error is not counted.
    EXPECT_EQ(count(u"head -c 3000000 /dev/zero; echo note >&2"_s, 3000000), 3000000);
    EXPECT_EQ(count(u"true"_s, 0), 0);
    // A tool that never stops writing is stopped once the limit is passed.
    EXPECT_GT(count(u"exec cat /dev/zero"_s, 5000000), 5000000);
    // One byte over the limit already gives a count above it.
    EXPECT_GT(count(u"head -c 3000001 /dev/zero"_s, 3000000), 3000000);
}

TEST(ProcessCountOutput, FailureThrowsTheToolsMessages)
{
    try {
        // "data" on standard output is counted but not kept, so the message holds only the
        // standard error line.
        Process::countOutput(u"/bin/sh"_s, {u"-c"_s, u"echo data; echo 'unzip: bad CRC' >&2; exit 2"_s}, 1000);
        FAIL() << "no error";
    } catch (const TavoError &error) {
        EXPECT_EQ(error.message(), u"unzip: bad CRC\n"_s);
    }
    try {
        Process::countOutput(u"/bin/sh"_s, {u"-c"_s, u"exit 1"_s}, 1000);
        FAIL() << "no error";
    } catch (const TavoError &error) {
        EXPECT_EQ(error.message(), u"Błąd narzędzia systemowego."_s);
    }
    EXPECT_THROW(Process::countOutput(u"/nonexistent/tool"_s, {}, 10), PosixError);
    // Standard input is the null device here too.
    EXPECT_EQ(Process::countOutput(u"/bin/cat"_s, {}, 10), 0);
}
