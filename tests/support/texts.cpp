/*
 * Collects the texts a user sees on widgets and checks them for words of the wrong language. Texts
 * come in two ways: a Collector reads what widgets hold (properties, item models, actions and
 * their menus, non-widget accessible children), and rendering onto a TextDevice makes its
 * TextEngine keep every text item that gets painted. harvestWidget joins the two lists, and
 * harvest and harvestApplication run it once per visible window. PolishFinder and EnglishFinder
 * each judge one text through why, after allowData has masked the strings that count as data, and
 * reasonsAmong turns their verdicts into one report line per distinct text.
 */
#include "support/texts.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabBar>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <algorithm>

#include <functional>

using namespace Qt::StringLiterals;

namespace texts {

namespace {

// One line per distinct text that a finder objects to: the text, the reason
// and where it was found.
QStringList reasonsAmong(const QList<Text> &found, const std::function<QString(const QString &)> &why)
{
    QStringList lines;
    QSet<QString> seen;
    for (const Text &text : found) {
        // A text seen before is skipped before why runs, so a label repeated over many rows gives
        // only one line, and the place it names is where it was first found.
        if (seen.contains(text.text))
            continue;
        seen.insert(text.text);
        const QString reason = why(text.text);
        // An empty reason means the finder accepts the text.
        if (!reason.isEmpty())
            lines.append(u"\u201C"_s + text.text + u"\u201D ("_s + reason + u"; "_s + text.where + u')');
    }
    return lines;
}

// Gives the class name, plus the object name when there is one (for example "QPushButton
// okButton"), or "?" for null, which is what painted text gets when the painter's device is not a
// widget.
QString nameOf(const QObject *object)
{
    if (!object)
        return u"?"_s;
    QString name = QString::fromLatin1(object->metaObject()->className());
    if (!object->objectName().isEmpty())
        name += u' ' + object->objectName();
    return name;
}

// --- Painted texts ------------------------------------------------------------

// A paint engine that draws nothing and keeps the text of each text item.
class TextEngine : public QPaintEngine
{
public:
    // Claiming every feature keeps QPainter from emulating a missing one, which could turn text
    // into paths that this engine would throw away.
    TextEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    // Text items in paint order, each placed as "painted by" its widget.
    QList<Text> found;

    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override {}
    Type type() const override { return QPaintEngine::User; }

    void drawTextItem(const QPointF &at, const QTextItem &item) override
    {
        const QString text = item.text();
        // The widget is null when the painter's device is not a widget; such items still count,
        // but their place reads "?".
        const QPaintDevice *device = painter() ? painter()->device() : nullptr;
        const auto *widget = dynamic_cast<const QWidget *>(device);
        // Starts are compared in device coordinates, not in each painter's local ones.
        const QPointF start = painter() ? painter()->transform().map(at) : at;
        // A word painted in pieces (a menu title whose mnemonic letter is
        // underlined comes as "F" and "ile") is read whole, as a person reads it.
        const bool continues = !found.isEmpty() && widget == m_lastWidget && qAbs(start.y() - m_lastEnd.y()) < 0.5 &&
                               qAbs(start.x() - m_lastEnd.x()) < 0.5;
        // These are updated for every item, blank ones too. Example: "F" starting at x=10 with
        // width 7 ends at 17, so an "ile" starting at 17 on the same line and widget continues it.
        m_lastWidget = widget;
        m_lastEnd = start + QPointF(item.width(), 0);
        // A piece that continues a stored word is appended even if it is blank, so the pieces
        // "Save", " ", "all" read "Save all"; the last stored text is never blank, because blanks
        // are not appended.
        if (continues && !found.last().text.trimmed().isEmpty()) {
            found.last().text += text;
            return;
        }
        // A blank piece that starts a new run is dropped.
        if (text.trimmed().isEmpty())
            return;
        found.append({text, u"painted by "_s + nameOf(widget)});
    }

    // Every other kind of drawing is ignored; only text matters here.
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawImage(const QRectF &, const QImage &, const QRectF &, Qt::ImageConversionFlags) override {}
    void drawTiledPixmap(const QRectF &, const QPixmap &, const QPointF &) override {}
    void drawPath(const QPainterPath &) override {}
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint *, int, PolygonDrawMode) override {}
    void drawRects(const QRectF *, int) override {}
    void drawRects(const QRect *, int) override {}
    void drawLines(const QLineF *, int) override {}
    void drawLines(const QLine *, int) override {}
    void drawEllipse(const QRectF &) override {}
    void drawEllipse(const QRect &) override {}
    void drawPoints(const QPointF *, int) override {}
    void drawPoints(const QPoint *, int) override {}

private:
    // Where the last text item ended, and on what: the next one may go on its word.
    const QWidget *m_lastWidget = nullptr;
    QPointF m_lastEnd;
};

// A paint device of a fixed size whose only engine is a TextEngine; found gives the engine's list.
class TextDevice : public QPaintDevice
{
public:
    explicit TextDevice(QSize size) : m_size(size) {}
    ~TextDevice() override = default;

    // The engine is mutable because paintEngine is const yet hands out a writable engine.
    QPaintEngine *paintEngine() const override { return &m_engine; }
    QList<Text> &found() { return m_engine.found; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        // Millimetres at 96 dpi are pixels × 25.4 / 96, written as 254/960 to stay in integers;
        // 960 px gives 254 mm.
        case PdmWidthMM: return m_size.width() * 254 / 960;
        case PdmHeightMM: return m_size.height() * 254 / 960;
        case PdmNumColors: return INT_MAX;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        // With a pixel ratio of 1, the scaled ratio is simply the scale factor itself.
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return QPaintDevice::metric(metric);
        }
    }

private:
    QSize m_size;
    mutable TextEngine m_engine;
};

// --- Held texts ----------------------------------------------------------------

QString plain(const QString &text)
{
    // Text that Qt's heuristic takes for rich text is read through a text document, so its tags
    // are not read as words; any other text comes back unchanged.
    if (Qt::mightBeRichText(text))
        return QTextDocumentFragment::fromHtml(text).toPlainText();
    return text;
}

// A menu or button title without its mnemonic marks ("&Plik" → "Plik").
QString withoutMnemonic(QString text)
{
    // An "&" not followed by another "&" is removed, then "&&" becomes "&". Example: "Rock &&
    // &Roll" loses the second and third marks, giving "Rock & Roll".
    static const QRegularExpression mark(u"&(?!&)"_s);
    text.remove(mark);
    text.replace(u"&&"_s, u"&"_s);
    return text;
}

// Gathers the texts widgets hold, skipping empty ones; found keeps the order in which they were
// added.
class Collector
{
public:
    QList<Text> found;

    void add(const QString &text, const QString &where)
    {
        // Each text is stored as plain text, and text that is blank once trimmed is not stored at
        // all.
        const QString shown = plain(text);
        if (!shown.trimmed().isEmpty())
            found.append({shown, where});
    }

    void addAction(QAction *action, const QString &where, QSet<QAction *> &seen)
    {
        // seen stops an action reached twice, or a menu that leads back to itself, from being read
        // again. Hidden actions and separators are skipped, and so are the submenus of hidden
        // actions.
        if (!action || seen.contains(action) || !action->isVisible() || action->isSeparator())
            return;
        seen.insert(action);
        const QString at = where + u" · action"_s;
        add(withoutMnemonic(action->text()), at);
        add(withoutMnemonic(action->iconText()), at + u" icon text"_s);
        add(action->toolTip(), at + u" tooltip"_s);
        add(action->statusTip(), at + u" status tip"_s);
        add(action->whatsThis(), at + u" what's this"_s);
        if (QMenu *menu = action->menu()) {
            add(withoutMnemonic(menu->title()), at + u" menu"_s);
            // Entries of a submenu are placed under the parent's title, for example "QMenuBar ›
            // Plik".
            for (QAction *item : menu->actions())
                addAction(item, where + u" › "_s + withoutMnemonic(action->text()), seen);
        }
    }

    // budget is shared by reference with every recursive call and goes down once per cell, so one
    // view reads at most its starting number of cells in all, however deep the tree.
    void addModel(QAbstractItemModel *model, const QModelIndex &parent, const QString &where, int &budget)
    {
        if (!model)
            return;
        const int rows = model->rowCount(parent);
        const int columns = model->columnCount(parent);
        for (int row = 0; row < rows && budget > 0; ++row) {
            for (int column = 0; column < columns && budget > 0; ++column, --budget) {
                const QModelIndex index = model->index(row, column, parent);
                for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole), int(Qt::StatusTipRole),
                                 int(Qt::AccessibleTextRole), int(Qt::AccessibleDescriptionRole)}) {
                    const QVariant value = index.data(role);
                    // Booleans are left out because they would turn into "true" or "false" and
                    // read as English.
                    if (value.canConvert<QString>() && value.typeId() != QMetaType::Bool)
                        add(value.toString(), where + u" · row "_s + QString::number(row));
                }
                // Children are followed only from column 0, where tree models hang them, so each
                // subtree is read once.
                if (column == 0 && model->hasChildren(index))
                    addModel(model, index, where, budget);
            }
        }
    }

    void addAccessible(QAccessibleInterface *iface, const QString &where, int depth, int &budget)
    {
        // Recursion stops three levels below the widget's own children or when the shared budget
        // runs out; an invisible or offscreen node is skipped with its whole subtree.
        if (!iface || !iface->isValid() || depth > 3 || budget <= 0)
            return;
        if (iface->state().invisible || iface->state().offscreen)
            return;
        add(iface->text(QAccessible::Name), where + u" · accessible name"_s);
        add(iface->text(QAccessible::Description), where + u" · accessible description"_s);
        add(iface->text(QAccessible::Help), where + u" · accessible help"_s);
        // Children that are widgets are read on their own; the others are the
        // parts a widget paints itself (rows, cells, cards).
        const int children = iface->childCount();
        // Each child visited takes one from the budget, whether or not it is read.
        for (int i = 0; i < children && budget > 0; ++i, --budget) {
            QAccessibleInterface *child = iface->child(i);
            if (child && !(child->object() && child->object()->isWidgetType()))
                addAccessible(child, where, depth + 1, budget);
        }
    }

    void addWidget(QWidget *w)
    {
        // The properties every widget has come first; then the else-if chain reads the first
        // matching kind only, and the checks after it apply to any widget.
        const QString where = nameOf(w);
        if (w->isWindow())
            add(w->windowTitle(), where + u" · window title"_s);
        add(w->toolTip(), where + u" · tooltip"_s);
        add(w->statusTip(), where + u" · status tip"_s);
        add(w->whatsThis(), where + u" · what's this"_s);
        add(w->accessibleName(), where + u" · accessible name"_s);
        add(w->accessibleDescription(), where + u" · accessible description"_s);

        if (auto *label = qobject_cast<QLabel *>(w)) {
            // A label's "&" is kept unless the label has a buddy, because only then does QLabel
            // treat it as a mnemonic.
            add(label->buddy() ? withoutMnemonic(label->text()) : label->text(), where);
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            add(withoutMnemonic(button->text()), where);
        } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            add(edit->text(), where);
            add(edit->placeholderText(), where + u" · placeholder"_s);
        } else if (auto *text = qobject_cast<QTextEdit *>(w)) {
            add(text->toPlainText(), where);
            add(text->placeholderText(), where + u" · placeholder"_s);
        } else if (auto *plainText = qobject_cast<QPlainTextEdit *>(w)) {
            add(plainText->toPlainText(), where);
            add(plainText->placeholderText(), where + u" · placeholder"_s);
        } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
            for (int i = 0; i < combo->count(); ++i) {
                add(combo->itemText(i), where + u" · item"_s);
                add(combo->itemData(i, Qt::ToolTipRole).toString(), where + u" · item tooltip"_s);
            }
            add(combo->placeholderText(), where + u" · placeholder"_s);
        } else if (auto *tabs = qobject_cast<QTabBar *>(w)) {
            for (int i = 0; i < tabs->count(); ++i) {
                add(withoutMnemonic(tabs->tabText(i)), where + u" · tab"_s);
                add(tabs->tabToolTip(i), where + u" · tab tooltip"_s);
            }
        } else if (auto *group = qobject_cast<QGroupBox *>(w)) {
            add(withoutMnemonic(group->title()), where + u" · title"_s);
        } else if (auto *progress = qobject_cast<QProgressBar *>(w)) {
            if (progress->isTextVisible())
                add(progress->text(), where);
        } else if (auto *view = qobject_cast<QAbstractItemView *>(w)) {
            // Up to 4000 cells per view; only the horizontal header titles of the root's columns
            // are read.
            int budget = 4000;
            addModel(view->model(), view->rootIndex(), where, budget);
            if (QAbstractItemModel *model = view->model()) {
                for (int c = 0; c < model->columnCount(view->rootIndex()); ++c)
                    add(model->headerData(c, Qt::Horizontal).toString(), where + u" · column title"_s);
            }
        } else if (auto *menu = qobject_cast<QMenu *>(w)) {
            add(withoutMnemonic(menu->title()), where + u" · title"_s);
        }
        if (auto *spin = qobject_cast<QAbstractSpinBox *>(w))
            add(spin->specialValueText(), where + u" · special value"_s);
        if (auto *spin = qobject_cast<QSpinBox *>(w)) {
            add(spin->prefix(), where + u" · prefix"_s);
            add(spin->suffix(), where + u" · suffix"_s);
        }
        if (auto *box = qobject_cast<QMessageBox *>(w))
            add(box->detailedText(), where + u" · details"_s);

        QSet<QAction *> seen;
        for (QAction *action : w->actions())
            addAction(action, where, seen);

        // Item views are left out here because their model has already been read. Other widgets
        // read their non-widget accessible children within a budget of 400, starting at depth 1.
        if (!qobject_cast<QAbstractItemView *>(w)) {
            int budget = 400;
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
            if (iface) {
                const int children = iface->childCount();
                for (int i = 0; i < children && budget > 0; ++i, --budget) {
                    QAccessibleInterface *child = iface->child(i);
                    if (child && !(child->object() && child->object()->isWidgetType()))
                        addAccessible(child, where, 1, budget);
                }
            }
        }
    }
};

// The texts of `root` and the widgets inside it, in its window; not those of
// the windows it owns.
QList<Text> harvestWidget(QWidget *root)
{
    // A text can appear twice, once as held text and once as painted text.
    Collector collector;
    QList<QWidget *> widgets{root};
    widgets += root->findChildren<QWidget *>();
    for (QWidget *w : std::as_const(widgets)) {
        // Widgets of other windows are left out, as are those that would stay hidden when root is
        // shown; root itself is read even if it is hidden.
        if (w->window() != root->window() || (w != root && !w->isVisibleTo(root)))
            continue;
        collector.addWidget(w);
    }
    QList<Text> found = std::move(collector.found);
    found += painted(root);
    return found;
}

// Reads one window's texts; it is the same reading as harvestWidget.
QList<Text> harvestWindow(QWidget *window)
{
    return harvestWidget(window);
}

} // namespace

QList<Text> of(QWidget *widget)
{
    return harvestWidget(widget);
}

QList<Text> painted(QWidget *widget)
{
    // The size is at least 1×1, so a widget of zero size still gets a device to render on.
    const QSize size = widget->size().expandedTo(QSize(1, 1));
    TextDevice device(size);
    // DrawChildren alone paints the widget and its children without the window background; the
    // empty region means the whole widget.
    widget->render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
    return device.found();
}

QList<Text> harvest(QWidget *window)
{
    // findChildren reaches windows at any depth, so each visible window inside is read once, on
    // its own.
    QList<Text> found = harvestWindow(window);
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (w->isWindow() && w->isVisible())
            found += harvestWindow(w);
    }
    return found;
}

QList<Text> harvestApplication()
{
    QList<Text> found;
    // Reads every visible top-level widget, each as its own window.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isWindow() && w->isVisible())
            found += harvestWindow(w);
    }
    return found;
}

// --- The check -----------------------------------------------------------------

namespace {

const QRegularExpression &wordPattern()
{
    // Runs of letters of any script.
    static const QRegularExpression word(u"\\p{L}+"_s);
    return word;
}

const QString &polishLetters()
{
    static const QString letters = u"ąćęłńóśźżĄĆĘŁŃÓŚŹŻ"_s;
    return letters;
}

// Names and technical words the Polish texts use as English does.
const QStringList &sharedNames()
{
    // Words always allowed; an entry of several words, such as "Cover Art Archive", is split into
    // its words by allowWord.
    static const QStringList names = {
        u"Rockbox"_s, u"iPod"_s, u"Vontaro"_s, u"Cover"_s, u"Flow"_s,
        u"FLAC"_s, u"ALAC"_s, u"AAC"_s, u"MP3"_s, u"WAV"_s, u"AIFF"_s, u"Ogg"_s, u"Opus"_s, u"Vorbis"_s,
        u"JPEG"_s, u"PNG"_s, u"BMP"_s, u"ZIP"_s, u"M3U"_s, u"SHA"_s, u"HTTP"_s, u"HTTPS"_s, u"UDisks"_s,
        u"classic"_s, u"nano"_s, u"mini"_s, u"video"_s, u"touch"_s, u"photo"_s, u"color"_s,
        u"Linux"_s, u"macOS"_s, u"Mac"_s, u"MusicBrainz"_s, u"Database"_s, u"Settings"_s, u"Theme"_s,
        u"Browse"_s, u"Themes"_s, u"Files"_s, u"Music"_s, u"Hi"_s, u"Res"_s, u"firmware"_s, u"NAND"_s,
        u"Cover Art Archive"_s, u"Archive"_s, u"Art"_s, u"English"_s, u"Polski"_s,
        // English words that Polish happens to spell the same way.
        u"ten"_s, u"ale"_s, u"spacer"_s,
    };
    return names;
}

} // namespace

PolishFinder::PolishFinder(const QHash<QString, QString> &table)
{
    // Words of three or more letters from the table's keys, with "{n}" placeholders removed, go
    // into the vocabulary, and every such word found in any value is taken out again.
    static const QRegularExpression placeholder(u"\\{[0-9]+\\}"_s);
    static const QRegularExpression word(u"\\p{L}{3,}"_s);
    QSet<QString> english;
    for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
        for (auto m = word.globalMatch(QString(it.key()).remove(placeholder)); m.hasNext();)
            m_vocabulary.insert(m.next().captured().toLower());
        for (auto m = word.globalMatch(it.value()); m.hasNext();)
            english.insert(m.next().captured().toLower());
    }
    // A word found on both sides, such as a name used in both, is never flagged.
    m_vocabulary.subtract(english);
    for (const QString &name : sharedNames())
        allowWord(name);
}

void PolishFinder::allowWord(const QString &word)
{
    // Words are kept lower-cased, so they match in any case.
    for (auto m = wordPattern().globalMatch(word); m.hasNext();)
        m_allowedWords.insert(m.next().captured().toLower());
}

void PolishFinder::allowData(const QString &data)
{
    // Blank and duplicate strings are ignored.
    if (data.trimmed().isEmpty() || m_data.contains(data))
        return;
    m_data.append(data);
    // Longest first, so a long string that contains a shorter one is masked whole. Example: with
    // "Ala" and "Ala ma kota", masking "Ala" first would leave "• ma kota", which the longer
    // string no longer matches.
    std::sort(m_data.begin(), m_data.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
}

QString PolishFinder::why(const QString &text) const
{
    QString rest = text;
    // A bullet is not a letter, so the masked data also splits the words next to it.
    for (const QString &data : m_data)
        rest.replace(data, u"\u2022"_s);
    // The first reason found wins: a Polish letter, then the opening quotation mark, then a
    // vocabulary word that is not allowed.
    for (const QChar c : std::as_const(rest)) {
        if (polishLetters().contains(c))
            return u"Polish letter \u201C"_s + c + u"\u201D"_s;
        if (c == u'\u201E')
            return u"Polish opening quotation mark \u201E"_s;
    }
    for (auto m = wordPattern().globalMatch(rest); m.hasNext();) {
        const QString word = m.next().captured();
        const QString lower = word.toLower();
        if (m_vocabulary.contains(lower) && !m_allowedWords.contains(lower))
            return u"Polish word \u201C"_s + word + u"\u201D"_s;
    }
    return QString();
}

QStringList PolishFinder::polishAmong(const QList<Text> &found) const
{
    return reasonsAmong(found, [this](const QString &text) { return why(text); });
}

// --- English left on Polish screens --------------------------------------------

const QStringList &EnglishFinder::qtWords()
{
    // English labels of Qt's own buttons and file dialogs; they are checked only while m_qtWords
    // is set.
    static const QStringList words = {
        u"Cancel"_s, u"Open"_s, u"Save"_s, u"Close"_s, u"Look in:"_s, u"Directory:"_s, u"File name:"_s,
        u"Files of type:"_s, u"Date Modified"_s, u"Undo"_s, u"Redo"_s, u"Cut"_s, u"Copy"_s, u"Paste"_s,
        u"Delete"_s, u"Select All"_s, u"Apply"_s, u"Discard"_s, u"Yes"_s, u"No"_s,
    };
    return words;
}

const QStringList &EnglishFinder::platformWords()
{
    // A phrase starting with a lower-case letter matches in any case ("bytes" also finds "Bytes");
    // a capitalised one must match exactly.
    static const QStringList words = {
        u"byte"_s, u"bytes"_s, u"tracks"_s, u"albums"_s, u"Could not"_s, u"not found"_s, u"No space left"_s,
        u"No such file"_s, u"Permission denied"_s, u"timed out"_s, u"Connection refused"_s,
        u"Operation canceled"_s, u"Unknown error"_s, u"Read-only file system"_s, u"Input/output error"_s,
        u"Finder"_s, u"Finderze"_s, u"Mac"_s, u"on the Mac"_s, u"on your Mac"_s,
    };
    return words;
}

EnglishFinder::EnglishFinder() = default;

void EnglishFinder::allowData(const QString &data)
{
    if (data.trimmed().isEmpty() || m_data.contains(data))
        return;
    m_data.append(data);
    // Longest first, for the same reason as in PolishFinder::allowData.
    std::sort(m_data.begin(), m_data.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
}

QString EnglishFinder::why(const QString &text) const
{
    QString rest = text;
    for (const QString &data : m_data)
        rest.replace(data, u"\u2022"_s);
    // Whole words only ("Open" is not "OpenGL", "Mac" is not "macOS"); Qt's
    // words as Qt writes them, the platform's in any case.
    const auto found = [&](const QString &phrase, Qt::CaseSensitivity cs) {
        // The lookarounds allow no letter or digit on either side, so "Open" does not match inside
        // "OpenGL". The pattern is built again for each phrase on each call.
        const QRegularExpression pattern(u"(?<![\\p{L}\\p{N}])"_s + QRegularExpression::escape(phrase)
                                             + u"(?![\\p{L}\\p{N}])"_s,
                                         cs == Qt::CaseInsensitive ? QRegularExpression::CaseInsensitiveOption
                                                                   : QRegularExpression::NoPatternOption);
        return pattern.match(rest).hasMatch();
    };
    // With m_qtWords unset, the loop runs over an empty list and Qt's words are not checked.
    for (const QString &word : m_qtWords ? qtWords() : QStringList()) {
        if (found(word, Qt::CaseSensitive))
            return u"Qt's word \u201C"_s + word + u"\u201D"_s;
    }
    for (const QString &word : platformWords()) {
        if (found(word, word.at(0).isUpper() ? Qt::CaseSensitive : Qt::CaseInsensitive))
            return u"English \u201C"_s + word + u"\u201D"_s;
    }
    return QString();
}

QStringList EnglishFinder::englishAmong(const QList<Text> &found) const
{
    return reasonsAmong(found, [this](const QString &text) { return why(text); });
}

} // namespace texts
