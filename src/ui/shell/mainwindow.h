#pragma once

// The main window: the sidebar, the page of the chosen section with the mini
// player and the transfer bar below it, and the inspector; the menus, the
// toolbar's refresh button, the sheets and the one alert.

#include "media/records.h"

#include <QMainWindow>
#include <QPointer>
#include <optional>

class Inspector;
class QAction;
class QDialog;
class QMenu;
#include <QMessageBox>
class Sidebar;
class TavoModel;
class TransferBar;
class Workspace;

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr QSize defaultSize{1260, 820};
    static constexpr QSize minimumContentSize{1050, 690};
    // Below this height (a laptop's screen) the music page and the transfer
    // bar take their compact arrangement; the default size keeps the full one.
    static constexpr int compactBelow = 760;
    // The setting the window's size, place and maximised state are kept in.
    static constexpr const char *geometryKey = "mainWindowGeometry";
    // The width an alert's text is laid out in.
    static constexpr int alertWidth = 440;

    MainWindow(TavoModel *model, Workspace *workspace, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Closes the window without asking, also while work runs: the desktop
    // session is ending and the program is asked to end with it.
    void closeForSessionEnd();
    // The question shown when the window is closed while work runs (tests).
    QMessageBox *closeQuestion() const { return m_closeQuestion; }

    // Stores the language ("pl", "en" or "system") and, when the stored value
    // changed, rebuilds every text of the window in the language it resolves to.
    void chooseLanguage(const QString &code);

    // What the window shows now (tests).
    Sidebar *sidebar() const { return m_sidebar; }
    TransferBar *transferBar() const { return m_transferBar; }
    Inspector *inspector() const { return m_inspector; }
    QWidget *page() const { return m_page; }
    QWidget *miniPlayer() const { return m_miniPlayer; }
    QAction *action(const QString &polishTitle) const; // a menu or toolbar action by its Polish title
    QMessageBox *alertBox() const { return m_alert; }
    QDialog *sheet(const char *property) const;         // "openAlbum", "coverLookup" or "openTheme"

    // The keyboard's way through the window. Tab goes through the sidebar
    // (its section buttons, then the language picker), the page, the mini
    // player and the transfer bar, then the inspector, and from the last back
    // to the first; Shift+Tab the other way. F6 and Shift+F6 jump between the
    // three regions, to the control last used in a region or its first.
    enum class Region { sidebar, page, inspector };
    QList<QWidget *> tabChain() const;   // every stop, in order
    std::optional<Region> regionOf(const QWidget *widget) const;
    void moveToRegion(bool forward);

signals:
    // The window's content was built anew (after a language change).
    void rebuilt();

protected:
    void showEvent(QShowEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void build();
    void buildMenus();
    void showPage();
    void fitHeight();
    // The first of `chain`'s stops in `region`, or nullptr.
    QWidget *firstStopIn(const QList<QWidget *> &chain, Region region) const;
    void updateActions();
    void showAlert();
    void askToCloseWhenDone();
    void closeIfDone();
    template <typename Value>
    void followSheet(const char *property, const Value &value, std::function<void()> clear,
                     std::function<QDialog *()> make);

    TavoModel *m_model;
    Workspace *m_workspace;
    QString m_builtLanguage; // the stored value the content was built for
    bool m_coverFlowShown = false;
    bool m_placed = false; // sized for its screen at the first show, or placed where it was left
    QSize m_openingSize;
    std::optional<QRect> m_restoredGeometry; // where it was left, until the first show

    Sidebar *m_sidebar = nullptr;
    QWidget *m_column = nullptr;
    QWidget *m_page = nullptr;
    QWidget *m_miniPlayer = nullptr;
    TransferBar *m_transferBar = nullptr;
    QWidget *m_inspectorDivider = nullptr;
    Inspector *m_inspector = nullptr;
    QList<QMenu *> m_menus;
    QList<QAction *> m_actions;
    QAction *m_refreshTool = nullptr;
    QPointer<QMessageBox> m_alert;
    QPointer<QMessageBox> m_closeQuestion;
    bool m_closeWhenDone = false; // the person chose to close once the work is done
    bool m_sessionEnding = false;
    QMap<QByteArray, QPointer<QDialog>> m_sheets;
    QPointer<QWidget> m_lastInRegion[3]; // where F6 returns to in each region
    QMetaObject::Connection m_focusFollower;
    QList<QMetaObject::Connection> m_contentConnections;
};
