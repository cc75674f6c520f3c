#pragma once

// The program's one window. It owns the order engine, connects to the server and signs the user
// on right after it is first shown, and offers two pages: "Reassign Patient Orders", where the
// user picks a current provider, adds new providers and places that provider's patients under
// them (by buttons or drag and drop) before applying the change, and "Activity Log", which
// shows the engine's log after each apply.

#include "app/ApplyPreview.h"
#include "app/PlacementModel.h"
#include "app/ProviderEngine.h"
#include "app/UndoPlan.h"
#include "controls/QXLineMemo.h"
#include "controls/QXTreeView.h"

#include <QEvent>
#include <QHash>
#include <QMainWindow>
#include <QStringList>

#include <memory>
#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTimer;

namespace zevra {

class TActionList;
class TEmptyTreeNote;
class TCallProgress;
class TResultsPage;
class TTreeFilter;

class TFormReassignPatients : public QMainWindow {
    Q_OBJECT
public:
    // The message the window posts to itself when it is first shown (WM_USER + 1); its
    // handler runs the connection step.
    static constexpr QEvent::Type ConnectToServerMessage = static_cast<QEvent::Type>(QEvent::User + 1);
    // The application context the tool's calls run in.
    static QString ApplicationContext();

    // Connects with the program's own arguments (those after the program name).
    explicit TFormReassignPatients(QWidget* parent = nullptr);
    // Connects with `arguments` instead (S=, P=, DEBUG, SHOWRPCS ...).
    explicit TFormReassignPatients(const QStringList& arguments, QWidget* parent = nullptr);
    ~TFormReassignPatients() override;

    tOrderEngine& OrderEngine() { return *fOrderEngine; }
    const tOrderEngine& OrderEngine() const { return *fOrderEngine; }
    // The page's placements, which the two trees show node for node.
    const PlacementModel& Placements() const { return fPlacements; }
    // Whether the connection step has run, and what it gave.
    bool ConnectionAttempted() const { return FConnectionAttempted; }
    bool Connected() const { return FConnected; }

    // --- controls, in nesting order ---------------------------------------------------------
    // The caption, the (empty) Pager, the status bar and the timer are made with the window;
    // the pages and the actions by CreatePages, which the connection step runs once it is over
    // (they stay null until then).
    QLabel* lblConnectingToServer = nullptr;
    QTabWidget* Pager = nullptr;
    QWidget* pageReassignPatientOrders = nullptr;
    QWidget* pnlLeft = nullptr;
    QPushButton* btnCurrentProvider = nullptr;
    QLabel* lblCurrentProviderPatients = nullptr;
    TQXTreeView* tvCurrentProviderPatients = nullptr;
    QWidget* pnlMiddle = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* ButtonAddAll = nullptr;
    QPushButton* ButtonRemove = nullptr;
    QPushButton* ButtonUndoAll = nullptr;
    QWidget* pnlRight = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* btnApplyChanges = nullptr;
    // Beside Apply: the reverse of the last apply, offered until the next one.
    QPushButton* btnUndoLastApply = nullptr;
    QLabel* lblNewPatientProviders = nullptr;
    TQXTreeView* tvNewProviders = nullptr;
    // What the last apply (or undo) came to, patient by patient.
    TResultsPage* pageResults = nullptr;
    QWidget* pageActivityLog = nullptr;
    QXLineMemo* memoActivityLog = nullptr;
    // The log page's context menu: the whole log to the clipboard, or to a text file.
    QAction* ActionCopyLog = nullptr;
    QAction* ActionSaveLog = nullptr;
    // Why a tree is empty, drawn inside it.
    TEmptyTreeNote* noteCurrentProviderPatients = nullptr;
    TEmptyTreeNote* noteNewProviders = nullptr;
    // The status bar: who is signed on where, and what the last apply came to.
    QLabel* lblStatusConnection = nullptr;
    QLabel* lblStatusApply = nullptr;
    // What a call under way is doing and for how long, with Cancel while a connect may be given up.
    TCallProgress* CallProgress = nullptr;
    // Over each tree: a box that narrows it by name, and what it holds ("1,234 patients, 5,678 orders").
    QLineEdit* edtFilterCurrentPatients = nullptr;
    QLineEdit* edtFilterNewProviders = nullptr;
    QLabel* lblCurrentPatientsCount = nullptr;
    QLabel* lblNewProvidersCount = nullptr;
    TTreeFilter* filterCurrentPatients = nullptr;
    TTreeFilter* filterNewProviders = nullptr;
    TActionList* ActionsMain = nullptr;
    QAction* ActionAddSelected = nullptr;
    QAction* ActionAddAll = nullptr;
    QAction* ActionUndoSelected = nullptr;
    QAction* ActionUndoAll = nullptr;
    QAction* ActionChooseCurrentProvider = nullptr;
    QAction* ActionAddNewProvider = nullptr;
    QAction* ActionApplyChanges = nullptr;
    QAction* ActionUndoLastApply = nullptr;
    QTimer* TimerConnection = nullptr;

    // Makes the pages, their controls and the actions (once; later calls do nothing). The
    // connection step runs it after the sign-on; code that needs the pages of a window that has
    // not connected calls it first.
    void CreatePages();
    bool PagesCreated() const;

    // --- handlers ---------------------------------------------------------------------------
    // Posts the connect message to the window itself (once, on the first showing).
    void FormShow();
    // The connection step: waiting animation on, connect and sign on, the error box and
    // closing on failure; the pages shown in every case.
    void MessageConnectToServer();
    // One step of the waiting caption: "<>" and "><" in turn.
    void TimerConnectionTimer();
    // Whether the window may close: only when pending assignments may be discarded.
    bool FormCloseQuery();

    void ActionChooseCurrentProviderExecute();
    void ActionAddNewProviderExecute();
    void ActionAddSelectedExecute();
    void ActionAddAllExecute();
    void ActionUndoSelectedExecute();
    void ActionUndoAllExecute();
    void ActionApplyChangesExecute();
    // The reverse transfer of exactly the orders the last apply moved, after the same preview.
    void ActionUndoLastApplyExecute();
    bool HasUndoableApply() const { return FLastApply.has_value(); }
    // The counts over both trees, brought up to date.
    void UpdateCounts();
    // The guide's part for what the window shows now (F1).
    QString HelpSection() const;
    // Recomputes the enabled states; runs when the application goes idle.
    void ActionsMainUpdate();

    // The right tree's drop rules: a drag from the left tree onto any node, or of a patient
    // node of the right tree itself onto any node; nothing over empty space.
    void tvNewProvidersDragOver(QObject* Sender, QObject* Source, int X, int Y, TQXDragState State,
                                bool& Accept);
    void tvNewProvidersDragDrop(QObject* Sender, QObject* Source, int X, int Y);

    // --- the page's operations ----------------------------------------------------------------
    // True when at least one patient is placed under a new provider (provider nodes alone do
    // not count).
    bool HasPendingAssignments() const;
    // True when there is nothing pending, or the person agrees to discard it (OK; Cancel is
    // the default button).
    bool ConfirmDiscardPending();

    void UpdateCurrentProviderCaption();
    void LoadCurrentProviderPatients();
    // The first node, in overall order, whose data line is the person's IEN; nullptr when none.
    static TQXTreeNode* FindNodeByIEN(const TQXTreeView* tree, const tPersonRecord& person);
    // The first node of the right tree, at any level, whose text is exactly `name`.
    TQXTreeNode* FindNewProviderNode(const QString& name) const;
    tPersonRecords AllCurrentPatients() const;
    tPersonRecords SelectedCurrentPatients() const;
    // Appends the persons under the provider node (the parent when given a patient node) and
    // expands the right tree.
    void AssignPatients(TQXTreeNode* node, const tPersonRecords& persons);
    // Deletes, for each person, the first left-tree node with its IEN.
    void RemoveFromCurrentPatients(const tPersonRecords& persons);
    // Appends a provider node (the name trimmed) and selects it, unless the trimmed name is empty
    // or a node with that text exists already (both silently), or the person is the current
    // provider or a provider listed already under another name (both with a message).
    void AddNewProviderNode(const tPersonRecord& person);
    // Empties the right tree, provider nodes included.
    void ClearNewProviders();
    // The right tree's selected node when it is a provider node.
    TQXTreeNode* SelectedProviderNode() const;
    bool HasSelectedPatients() const;
    // One transfer request per order of every placed patient, in the right tree's order.
    tReassignOrderRecords BuildReassignments() const;
    void ShowActivityLog();
    void RefreshAfterApply();
    // Fetches the current provider's orders and lists the patients; a failure is shown to the
    // person and noted in the left tree. False when the fetch failed.
    bool FetchCurrentProviderPatients();
    static QString NoPatientsNote();
    static QString FetchFailedNote();
    static QString AllPlacedNote();

    // The status bar's texts.
    static QString ConnectionStatusText(const QString& userName, const QString& division,
                                        const QString& server, int port, bool tunnelled);
    static QString ApplyStatusText(const tTransferOutcome& outcome);
    // After a connection lost during the transfer.
    static QString ApplyUnknownStatusText();
    void UpdateStatusConnection();

    void CopyActivityLog();
    // Asks for a file name and saves the log page's text there.
    void SaveActivityLogAs();
    // The log page's text as a plain text file (UTF-8, LF); false with the reason when it failed.
    bool SaveActivityLog(const QString& path, QString* why = nullptr) const;

    // The result box of an apply with `failures` orders not moved: caption and text.
    static QString ApplyResultCaption(int failures);
    static QString ApplyResultText(int failures);

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    void CreateActions();
    // Tells the person once when the activity journal cannot be written.
    void ReportJournalTrouble();
    // The place of a right-tree node in the placements, and the node at a place.
    static PlacementPosition PositionOf(const TQXTreeNode* node);
    TQXTreeNode* NodeAt(PlacementPosition at) const;
    // The trees made to show what the placements did: the left tree's nodes at `rows` (as they
    // were numbered before) deleted, persons appended to the left tree or under a provider.
    void DeleteCurrentPatientRows(const QList<int>& rows);
    void AppendCurrentPatientNodes(const tPersonRecords& persons);
    void AppendPatientNodes(int provider, const tPersonRecords& persons);
    // Add Selected, Add All and a drop from the left tree; the left rows taken.
    QList<int> PlacePatients(PlacementPosition at, const tPersonRecords& persons);
    // Patient nodes of either tree, drawn with their labels, appended under `parent`.
    // Patient nodes of `tree` drawn with their labels (under the top nodes only when
    // `underProviders`).
    void SetPatientLabels(TQXTreeView* tree, bool underProviders);
    void AppendPatientNodes(TQXTreeView* tree, TQXTreeNode* parent, const tPersonRecords& persons);
    // Runs a handler; an exception that leaves it is shown in an error box (the window's
    // default handling), never passed into the event loop.
    template <typename F> void Guarded(F&& handler);

    std::unique_ptr<tOrderEngine> fOrderEngine;
    PlacementModel fPlacements;
    PlacementModel::FetchState FFetchState = PlacementModel::FetchState::NotFetched;
    std::optional<QStringList> FArguments;
    bool FConnectPosted = false;
    bool FConnectionAttempted = false;
    bool FConnected = false;
    bool FJournalTroubleShown = false;
    // The undo of the last apply while it is offered.
    std::optional<TLastApply> FLastApply;
    // The provider chosen at the last start, offered once in the provider dialog.
    std::optional<tPersonRecord> FOfferedProvider;
    bool FCountsDirty = true;
    // Sends a transfer after its preview; the outcome, or nullopt when the person cancelled.
    std::optional<tTransferOutcome> SendAfterPreview(const tReassignOrderRecords& requests,
                                                     const QString& caption, const TApplyPreview& preview,
                                                     const QString& doing);
    // What the preview and the results of an apply know of its orders and providers.
    QHash<QString, TPatientOfOrder> PatientsOfOrders() const;
    QHash<QString, QString> ProviderNames() const;
    // After a transfer: the results page, the status text, the trees fetched anew, the log page
    // and the box of the design.
    void AfterTransfer(const TResultsReport& report, const tTransferOutcome& outcome,
                       const QString& statusText);
};

} // namespace zevra
