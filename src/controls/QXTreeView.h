#pragma once

// The piece-aware tree of the clinical windows. Its nodes (TQXTreeNode) carry a "^"-delimited
// data line beside their text; the tree finds nodes by the value of a piece (optionally as a
// path through their ancestors), saves and restores which nodes are expanded as one text,
// keeps captions for screen readers, and runs drag and drop between trees with a veto per
// node. The owner decides what a drop means (OnDragOver/OnDragDrop): the drag carries the
// identities of the dragged nodes, readable as a TQXNodeDrag.

#include "controls/CaptionTreeView.h"
#include "controls/QXTreeNode.h"

#include <QList>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QPointer>

#include <functional>

class QMimeData;

namespace zevra {

class TQXTreeView;

// The phase of a drag over a tree, as its OnDragOver handler sees it.
enum TQXDragState { dsDragEnter, dsDragLeave, dsDragMove };

// Asked before a drag starts from `Node`; clearing `CanDrag` (true on entry) refuses it.
using TQXDraggingEvent = std::function<void(QObject* Sender, TQXTreeNode* Node, bool& CanDrag)>;
// Lets the owner rewrite the caption of the node `Sender` before it is shortened.
using TNodeCaptioningEvent = std::function<void(TQXTreeNode* Sender, QString& Caption)>;
using TQXTreeNodeEvent = std::function<void(QObject* Sender, TQXTreeNode* Node)>;
// A drag from `Node` starts, carrying `Data` (valid only during the call).
using TQXStartDragEvent = std::function<void(QObject* Sender, TQXTreeNode* Node, const QMimeData* Data)>;
// A drag of nodes from the tree `Source` is over the point (X, Y) of the tree `Sender` (client
// coordinates, as GetNodeAt takes them); `Accept` (true on entry) says whether a drop there is
// welcome.
using TQXDragOverEvent =
    std::function<void(QObject* Sender, QObject* Source, int X, int Y, TQXDragState State, bool& Accept)>;
// The nodes from `Source` were dropped at (X, Y) after OnDragOver accepted that point.
using TQXDragDropEvent = std::function<void(QObject* Sender, QObject* Source, int X, int Y)>;

// What a drag of nodes carries, resolved in this process: the tree it started from, the node
// under the mouse when it started, and every node it carries (that node first, then the rest
// of the source's selection in tree order).
struct TQXNodeDrag {
    TQXTreeView* Source = nullptr;
    TQXTreeNode* Node = nullptr;
    QList<TQXTreeNode*> Nodes;
};

class TQXTreeView : public TCaptionTreeView {
    Q_OBJECT
public:
    // The clipboard/drag format of node identities.
    static QString NodeMimeType();
    // How many rows, the shown ones and those around them, the column's width is measured on.
    static constexpr int RowsMeasuredForWidth = 200;

    explicit TQXTreeView(QWidget* parent = nullptr);
    ~TQXTreeView() override;

    // --- published properties ---------------------------------------------------------------
    QChar NodeDelim() const { return FDelim; }
    // A change renames every node from its data line.
    void SetNodeDelim(QChar value);
    // The piece of the data line that is the node text; 0 keeps text and data apart.
    int NodePiece() const { return FPiece; }
    void SetNodePiece(int value);
    bool ShortNodeCaptions() const { return FShortNodeCaptions; }
    void SetShortNodeCaptions(bool value);
    // The scroll bars' positions: pixels across, lines (rows) down. Negative values become 0.
    int HorzScrollPos() const;
    void SetHorzScrollPos(int value);
    int VertScrollPos() const;
    void SetVertScrollPos(int value);
    // Several nodes may be selected at once (with Ctrl and Shift).
    bool MultiSelect() const;
    void SetMultiSelect(bool value);

    // --- events (called only when set) -------------------------------------------------------
    // Raised for every node the tree creates, before the node is inserted.
    TQXTreeNodeEvent OnAddition;
    TQXDraggingEvent OnDragging;
    TNodeCaptioningEvent OnNodeCaptioning;
    TQXStartDragEvent OnStartDrag;
    // Without an OnDragOver handler the tree accepts no drop.
    TQXDragOverEvent OnDragOver;
    TQXDragDropEvent OnDragDrop;

    // --- nodes ------------------------------------------------------------------------------
    // Appends a node under `Parent` (at the top level for nullptr); with a NodePiece the text
    // is written into the data line. The overload with `StringData` assigns it after the text.
    TQXTreeNode* AddNode(TQXTreeNode* Parent, const QString& Text);
    TQXTreeNode* AddNode(TQXTreeNode* Parent, const QString& Text, const QString& StringData);
    // Inserts a node at position `Index` among the children of `Parent` (clamped to 0..count).
    TQXTreeNode* InsertNode(TQXTreeNode* Parent, int Index, const QString& Text);
    // Many nodes at once: NewNode makes a node of this tree that lies in no tree yet (what is set
    // on it then costs no model change; whoever holds it deletes it if it never goes in), and
    // AppendNodes appends such nodes under `Parent` (at the top level for nullptr) in one model
    // change instead of one per node. Nodes already in a tree or made by another tree are passed over
    // (and stay the caller's).
    TQXTreeNode* NewNode(const QString& Text, const QString& StringData);
    void AppendNodes(TQXTreeNode* Parent, const QList<TQXTreeNode*>& Nodes);
    // Deletes the node with its children (nothing for nullptr or a node of another tree).
    void DeleteNode(TQXTreeNode* Node);
    // Deletes the top-level nodes at `Rows` (ascending, as numbered before any goes) with their
    // children, in time linear in the tree's top level however many go; rows out of range are
    // skipped. The nodes that stay keep their order, selection, current node and expansion.
    void DeleteTopNodes(const QList<int>& Rows);
    void Clear();
    // Nodes in the tree's overall order: each node followed by its children, depth first.
    QList<TQXTreeNode*> AllNodes() const;
    int NodeCount() const;
    TQXTreeNode* TopNode(int index) const { return TQXTreeNode::From(topLevelItem(index)); }
    int TopNodeCount() const { return topLevelItemCount(); }
    // The node on the row at client point (X, Y); nullptr over empty space.
    TQXTreeNode* GetNodeAt(int X, int Y) const;
    // The selected (current) node; nullptr when none.
    TQXTreeNode* Selected() const;
    // Makes the node the current and only selected node (nullptr clears the selection).
    void SetSelected(TQXTreeNode* Node);
    // All selected nodes in tree order.
    QList<TQXTreeNode*> SelectedNodes() const;
    // The first fully or partly shown row.
    TQXTreeNode* TopItem() const;
    // Scrolls the node to the top row (expanding its ancestors).
    void SetTopItem(TQXTreeNode* Node);
    // Nestable suspension of redrawing (and of scrolling to the current node): wrap bulk
    // insertions and deletions in it.
    void BeginUpdate();
    void EndUpdate();

    // --- finding nodes by their ids --------------------------------------------------------
    // The first node after `StartNode` (from the first node when nullptr), in overall order,
    // whose id for the piece equals `Value` exactly. The id of a node is that piece of its data
    // line; with a parent delimiter (not NUL, not NodeDelim) the ids of its ancestors follow,
    // each behind that delimiter ("12;3" for 12^X under 3^Y).
    TQXTreeNode* FindPieceNode(const QString& Value, QChar ParentDelim,
                               TQXTreeNode* StartNode = nullptr) const;
    TQXTreeNode* FindPieceNode(const QString& Value, int APiece, QChar ParentDelim,
                               TQXTreeNode* StartNode = nullptr) const;
    // A character literal would silently become a piece number: say QChar(u';').
    TQXTreeNode* FindPieceNode(const QString&, char, TQXTreeNode* = nullptr) const = delete;
    TQXTreeNode* FindPieceNode(const QString&, char16_t, TQXTreeNode* = nullptr) const = delete;
    TQXTreeNode* FindPieceNode(const QString&, int, TQXTreeNode*) const = delete;
    QString GetNodeID(TQXTreeNode* Node, QChar ParentDelim) const;
    QString GetNodeID(TQXTreeNode* Node, int APiece, QChar ParentDelim) const;
    QString GetNodeID(TQXTreeNode*, char) const = delete;
    QString GetNodeID(TQXTreeNode*, char16_t) const = delete;

    // --- expanded state as text --------------------------------------------------------------
    // The ids of all expanded nodes, in overall order, joined by NodeDelim.
    QString GetExpandedIDStr(int APiece, QChar ParentDelim) const;
    // Collapses the tree, then expands (not recursively) the first node of each id listed;
    // the top row and the selection are kept.
    void SetExpandedIDStr(int APiece, const QString& Value);
    void SetExpandedIDStr(int APiece, QChar ParentDelim, const QString& Value);

    // With a NodeDelim and a NodePiece, every node's text becomes that piece of its data line.
    void RenameNodes();
    // Recomputes every node's caption (after OnNodeCaptioning was replaced, for instance).
    void UpdateCaptions();

    // --- drag and drop -----------------------------------------------------------------------
    QStringList mimeTypes() const override;
    // The identities of `items` (the first one is the dragged node) in NodeMimeType.
    QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override;
    Qt::DropActions supportedDropActions() const override;
    // Reads a drag of nodes; false (and `Drag` empty) when the data is not one, comes from
    // another process or a tree that is gone. Nodes that no longer exist are left out.
    static bool DecodeNodeDrag(const QMimeData* Data, TQXNodeDrag& Drag);
    // During OnDragOver and OnDragDrop: what the drag over this tree carries.
    const TQXNodeDrag& CurrentDrag() const { return FCurrentDrag; }
    // On the source during its drag: the node the drag started from.
    TQXTreeNode* DragNode() const;

protected:
    void updateGeometries() override;
    // A screen reader is told of the current item and the selection by the tree's rows in sight
    // (see common/ui/Accessibility.h).
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void mousePressEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    friend class TQXTreeNode;

    TQXTreeNode* CreateNode(TQXTreeNode* Parent, int Index, const QString& Text);
    // A node of this tree in none yet, showing `Text` (with a NodePiece, also in the data line).
    TQXTreeNode* DetachedNode(const QString& Text);
    // The node's row among its siblings, without a scan from the front for appended nodes.
    int RowOf(const QTreeWidgetItem* item) const;
    TQXTreeNode* NodeAtIndex(const QPersistentModelIndex& index) const;
    // Lays out pending changes now, so rectangles and scroll ranges are current.
    void FlushLayout();
    // Asks OnDragOver about `Data` at `Pos`; fills FCurrentDrag.
    bool AskDragOver(const QMimeData* Data, const QPoint& Pos, TQXDragState State);
    void EndDragOver();
    void SelectWithoutScrolling(TQXTreeNode* Node);

    quint64 FSerial = 0;
    QChar FDelim = QChar(u'^');
    int FPiece = 0;
    bool FShortNodeCaptions = false;
    int FUpdateCount = 0;
    bool FAutoScrollBeforeUpdate = true;
    QPersistentModelIndex FPressed;
    QPersistentModelIndex FDragIndex;
    TQXNodeDrag FCurrentDrag;
    QPointer<QObject> FLastDragSource;
    QPoint FLastDragPos;
};

} // namespace zevra
