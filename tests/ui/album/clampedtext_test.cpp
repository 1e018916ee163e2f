#include "ui/album/clampedtext.h"

#include <QFontMetrics>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QString longRest = QString(u"bardzo długiego "_s).repeated(14) + u"koniec"_s;

bool holdsABreak(const QString &line)
{
    for (const QChar c : line)
        if (c == u'\n' || c == u'\r' || c == QChar(0x85) || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return true;
    return false;
}

// Every kind of line break in a tag (album titles with a line feed come from
// files made on every system) ends the first line there, and the rest fills
// the last line, cut with an ellipsis; no drawn line holds a break.
TEST(ClampedText, aLineBreakEndsALineAndTheRestIsCutOnTheLast)
{
    const QString breaks[] = {u"\n"_s, u"\r\n"_s, u"\r"_s, QString(QChar(0x85)), QString(QChar::LineSeparator),
                              QString(QChar::ParagraphSeparator)};
    for (const QString &lineBreak : breaks) {
        SCOPED_TRACE(QString::number(lineBreak.at(0).unicode(), 16).toStdString());
        ClampedText text(2);
        text.resize(400, 100);
        text.setText(u"Początek tytułu"_s + lineBreak + longRest);
        const QStringList lines = text.visibleLines();
        ASSERT_EQ(lines.size(), 2) << qPrintable(lines.join(u'|'));
        EXPECT_EQ(lines[0], u"Początek tytułu"_s);
        EXPECT_TRUE(lines[1].startsWith(u"bardzo długiego"_s)) << qPrintable(lines[1]);
        EXPECT_TRUE(lines[1].endsWith(u'…')) << qPrintable(lines[1]);
        for (const QString &line : lines) {
            EXPECT_FALSE(holdsABreak(line)) << qPrintable(line);
            EXPECT_LE(QFontMetrics(text.font()).horizontalAdvance(line), 400);
        }
        EXPECT_EQ(text.heightForWidth(400), 2 * QFontMetrics(text.font()).lineSpacing());
    }

    // More breaks than lines: the last line takes the rest, its breaks as spaces.
    ClampedText three(2);
    three.resize(400, 100);
    three.setText(u"Jeden\nDwa\nTrzy"_s);
    EXPECT_EQ(three.visibleLines(), (QStringList{u"Jeden"_s, u"Dwa Trzy"_s}));
    // A short title with a break takes two lines; one without, one.
    three.setText(u"Jeden\nDwa"_s);
    EXPECT_EQ(three.visibleLines(), (QStringList{u"Jeden"_s, u"Dwa"_s}));
    three.setText(u"Jeden Dwa"_s);
    EXPECT_EQ(three.visibleLines(), (QStringList{u"Jeden Dwa"_s}));
}

} // namespace
