#pragma once

// Runs a system tool to completion and gives back what it printed.

#include "platform/errors.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace Process {

// The failure of a tool that ran: a TavoError like any other to whoever
// catches one, with the tool's exit code for a caller that tells its failures
// apart (none when the tool crashed).
class ToolError : public TavoError
{
public:
    ToolError(QString message, std::optional<int> exitCode);
    std::optional<int> exitCode() const noexcept { return m_exitCode; }
    void raise() const override { throw *this; }
    ToolError *clone() const override { return new ToolError(*this); }

private:
    std::optional<int> m_exitCode;
};

// Starts `tool` with `arguments` (in that order), standard output and standard
// error joined, standard input from the null device so that a tool that asks a
// question sees end of input instead of waiting. Blocks until the tool exits.
// Exit status 0: the output decoded as UTF-8 (empty when it is not valid UTF-8).
// Any other status, or a crash: throws ToolError with the output, or
// "Błąd narzędzia systemowego." when the output is not valid UTF-8.
// A tool that cannot be started throws PosixError.
QString run(const QString &tool, const QStringList &arguments);

// Starts the tool like run(), but only counts the bytes it writes to standard
// output, holding none of them; its standard error is kept for the message.
// Once the count passes `limit`, the tool is killed and the count returned
// (then above `limit`). Otherwise the tool's exit is judged as by run() and the
// full count returned.
qint64 countOutput(const QString &tool, const QStringList &arguments, qint64 limit);

} // namespace Process
