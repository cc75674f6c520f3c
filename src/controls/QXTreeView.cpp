#include "controls/QXTreeView.h"

#include "common/ui/Accessibility.h"

#include "common/Pieces.h"

#include <QCoreApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHash>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSet>
#include <QTreeWidgetItemIterator>

#include <algorithm>

namespace zevra {

using namespace Qt::StringLiterals;

namespace {

// The live trees of this process by serial number: a drag names its source by serial, never by
// address, so data that outlived its tree (or came from elsewhere) resolves to nothing.
QHash<quint64, TQXTreeView*>& LiveTrees() {
    static QHash<quint64, TQXTreeView*> trees;
    return trees;
}

quint64 NextSerial() {
    static quint64 serial = 0;
    return ++serial;
}

bool UsesParents(QChar parentDelim, QChar nodeDelim) {
    return !parentDelim.isNull() && parentDelim != nodeDelim;
}

// The node at a path of rows ("3.0.2": the first child of the fourth top-level node, then its
// third child); nullptr for anything malformed or out of range.
TQXTreeNode* NodeAtPath(const TQXTreeView* tree, QByteArrayView path) {
    QTreeWidgetItem* item = nullptr;
    qsizetype start = 0;
    bool first = true;
    while (start <= path.size()) {
        qsizetype end = path.indexOf('.', start);
        if (end < 0) {
            end = path.size();
        }
        bool ok = false;
        const int row = path.sliced(start, end - start).toInt(&ok);
        if (!ok || row < 0) {
            return nullptr;
        }
        if (first) {
            item = tree->topLevelItem(row);
            first = false;
        } else {
            item = row < item->childCount() ? item->child(row) : nullptr;
        }
        if (!item) {
            return nullptr;
        }
        start = end + 1;
    }
    return TQXTreeNode::From(item);
}

} // namespace

QString TQXTreeView::NodeMimeType() {
    return u"application/x-zevra-tree-nodes"_s;
}

TQXTreeView::TQXTreeView(QWidget* parent) : TCaptionTreeView(parent), FSerial(NextSerial()) {
    LiveTrees().insert(FSerial, this);
    setColumnCount(1);
    // A tree, not a table: no header, one column as wide as its widest row (so long rows
    // scroll sideways; see updateGeometries), whole rows per line of the vertical scroll bar.
    setHeaderHidden(true);
    header()->setStretchLastSection(false);
    // The widest row is looked for among the shown rows and this many around them: each row
    // measured lays its text out, and a list of 20,000 patients is measured at every layout.
    header()->setResizeContentsPrecision(RowsMeasuredForWidth);
    setUniformRowHeights(true);
    setVerticalScrollMode(ScrollPerItem);
    setHorizontalScrollMode(ScrollPerPixel);
    setSelectionMode(SingleSelection);
    // Any tree may be a drop target; whether a drop is welcome is the owner's OnDragOver.
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDefaultDropAction(Qt::MoveAction);
}

TQXTreeView::~TQXTreeView() {
    LiveTrees().remove(FSerial);
}

// --- properties --------------------------------------------------------------------------------

void TQXTreeView::SetNodeDelim(QChar value) {
    if (value == FDelim) {
        return;
    }
    FDelim = value;
    RenameNodes();
}

void TQXTreeView::SetNodePiece(int value) {
    if (value == FPiece) {
        return;
    }
    FPiece = value;
    RenameNodes();
}

void TQXTreeView::SetShortNodeCaptions(bool value) {
    if (value == FShortNodeCaptions) {
        return;
    }
    FShortNodeCaptions = value;
    RenameNodes();
    // Renaming does nothing without a NodePiece, yet every caption depends on the switch.
    UpdateCaptions();
}

int TQXTreeView::HorzScrollPos() const {
    return horizontalScrollBar()->value();
}

void TQXTreeView::SetHorzScrollPos(int value) {
    FlushLayout();
    horizontalScrollBar()->setValue(std::max(value, 0));
}

int TQXTreeView::VertScrollPos() const {
    return verticalScrollBar()->value();
}

void TQXTreeView::SetVertScrollPos(int value) {
    FlushLayout();
    verticalScrollBar()->setValue(std::max(value, 0));
}

bool TQXTreeView::MultiSelect() const {
    return selectionMode() == ExtendedSelection;
}

void TQXTreeView::SetMultiSelect(bool value) {
    setSelectionMode(value ? ExtendedSelection : SingleSelection);
}

// --- nodes -------------------------------------------------------------------------------------

TQXTreeNode* TQXTreeView::DetachedNode(const QString& Text) {
    auto* node = new TQXTreeNode(this);
    if (OnAddition) {
        OnAddition(this, node);
    }
    // The text goes in before the node does, so the insertion carries it (one model change
    // instead of two); the caption needs the node's siblings and follows the insertion.
    if (!FDelim.isNull() && FPiece > 0) {
        const QString piece = [&] {
            QString p = Text;
            p.remove(FDelim);
            p.remove(QChar(u'\0'));
            return p;
        }();
        SetPieceOf(node->FStringData, FDelim, FPiece, piece);
        node->QTreeWidgetItem::setData(0, Qt::DisplayRole, piece);
    } else {
        node->QTreeWidgetItem::setData(0, Qt::DisplayRole, Text);
    }
    return node;
}

TQXTreeNode* TQXTreeView::CreateNode(TQXTreeNode* Parent, int Index, const QString& Text) {
    if (Parent && Parent->treeWidget() != this) {
        return nullptr;
    }
    TQXTreeNode* node = DetachedNode(Text);
    if (Parent) {
        Parent->insertChild(std::clamp(Index, 0, Parent->childCount()), node);
    } else {
        insertTopLevelItem(std::clamp(Index, 0, topLevelItemCount()), node);
    }
    node->UpdateCaption();
    node->UpdateNextCaption();
    return node;
}

TQXTreeNode* TQXTreeView::NewNode(const QString& Text, const QString& StringData) {
    TQXTreeNode* node = DetachedNode(Text);
    if (!FDelim.isNull() && FPiece > 0) {
        node->SetStringData(StringData); // the text follows the line's piece
    } else {
        node->FStringData = StringData; // the caption is made once the node is in
    }
    return node;
}

void TQXTreeView::AppendNodes(TQXTreeNode* Parent, const QList<TQXTreeNode*>& Nodes) {
    if (Parent && Parent->treeWidget() != this) {
        return;
    }
    QList<QTreeWidgetItem*> items;
    items.reserve(Nodes.size());
    for (TQXTreeNode* node : Nodes) {
        if (node && !node->treeWidget() && !node->parent() && node->FOwner == this) {
            items.append(node);
        }
    }
    if (items.isEmpty()) {
        return;
    }
    if (Parent) {
        Parent->insertChildren(Parent->childCount(), items);
    } else {
        insertTopLevelItems(topLevelItemCount(), items);
    }
    for (QTreeWidgetItem* item : std::as_const(items)) {
        TQXTreeNode::From(item)->UpdateCaption();
    }
    TQXTreeNode::From(items.constLast())->UpdateNextCaption();
}

TQXTreeNode* TQXTreeView::AddNode(TQXTreeNode* Parent, const QString& Text) {
    return CreateNode(Parent, Parent ? Parent->childCount() : topLevelItemCount(), Text);
}

TQXTreeNode* TQXTreeView::AddNode(TQXTreeNode* Parent, const QString& Text, const QString& StringData) {
    TQXTreeNode* node = AddNode(Parent, Text);
    if (node) {
        node->SetStringData(StringData);
    }
    return node;
}

TQXTreeNode* TQXTreeView::InsertNode(TQXTreeNode* Parent, int Index, const QString& Text) {
    return CreateNode(Parent, Index, Text);
}

void TQXTreeView::DeleteNode(TQXTreeNode* Node) {
    if (!Node || Node->treeWidget() != this) {
        return;
    }
    // The next sibling's short caption was taken against the node that goes.
    TQXTreeNode* next = FShortNodeCaptions ? Node->GetNextSibling() : nullptr;
    // The current index moves on from a deleted current node; scrolling to it each time would
    // lay out the whole tree per deletion.
    const bool scrolls = hasAutoScroll();
    setAutoScroll(false);
    delete Node;
    setAutoScroll(scrolls);
    if (next) {
        next->UpdateCaption();
    }
}

void TQXTreeView::DeleteTopNodes(const QList<int>& Rows) {
    const int count = topLevelItemCount();
    QList<QTreeWidgetItem*> doomed;
    doomed.reserve(Rows.size());
    int last = -1;
    for (const int row : Rows) {
        if (row > last && row < count) {
            doomed.append(topLevelItem(row));
            last = row;
        }
    }
    if (doomed.isEmpty()) {
        return;
    }
    BeginUpdate();
    // A few nodes go one at a time. Each deletion moves every row after it, so many go at once:
    // the whole top level taken out in one step and the nodes that stay put back in another.
    constexpr qsizetype FewNodes = 32;
    if (doomed.size() <= FewNodes) {
        for (auto item = doomed.crbegin(); item != doomed.crend(); ++item) {
            DeleteNode(TQXTreeNode::From(*item));
        }
        EndUpdate();
        return;
    }
    QTreeWidgetItem* const current = currentItem();
    const QList<QTreeWidgetItem*> selected = selectedItems();
    QList<QTreeWidgetItem*> expanded;
    for (QTreeWidgetItemIterator it(this); *it; ++it) {
        if ((*it)->childCount() > 0 && (*it)->isExpanded()) {
            expanded.append(*it);
        }
    }
    const int scroll = VertScrollPos();
    const QSet<QTreeWidgetItem*> going(doomed.cbegin(), doomed.cend());
    QList<QTreeWidgetItem*> kept = invisibleRootItem()->takeChildren();
    kept.removeIf([&](QTreeWidgetItem* item) { return going.contains(item); });
    qDeleteAll(doomed);
    insertTopLevelItems(0, kept);
    for (QTreeWidgetItem* item : std::as_const(expanded)) {
        if (!going.contains(item) && item->treeWidget() == this) {
            item->setExpanded(true);
        }
    }
    QItemSelection selection;
    for (QTreeWidgetItem* item : selected) {
        if (item->treeWidget() == this) {
            const QModelIndex index = indexFromItem(item);
            selection.select(index, index);
        }
    }
    if (current && current->treeWidget() == this) {
        setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    }
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (FShortNodeCaptions) {
        for (QTreeWidgetItem* item : std::as_const(kept)) {
            TQXTreeNode::From(item)->UpdateCaption();
        }
    }
    SetVertScrollPos(scroll);
    EndUpdate();
}

void TQXTreeView::Clear() {
    clear();
}

QList<TQXTreeNode*> TQXTreeView::AllNodes() const {
    QList<TQXTreeNode*> nodes;
    for (QTreeWidgetItemIterator it(const_cast<TQXTreeView*>(this)); *it; ++it) {
        if (TQXTreeNode* node = TQXTreeNode::From(*it)) {
            nodes.append(node);
        }
    }
    return nodes;
}

int TQXTreeView::NodeCount() const {
    int count = 0;
    for (QTreeWidgetItemIterator it(const_cast<TQXTreeView*>(this)); *it; ++it) {
        ++count;
    }
    return count;
}

TQXTreeNode* TQXTreeView::GetNodeAt(int X, int Y) const {
    return TQXTreeNode::From(itemAt(X, Y));
}

TQXTreeNode* TQXTreeView::Selected() const {
    QTreeWidgetItem* current = currentItem();
    if (current && current->isSelected()) {
        return TQXTreeNode::From(current);
    }
    const QList<TQXTreeNode*> selected = SelectedNodes();
    return selected.isEmpty() ? nullptr : selected.first();
}

void TQXTreeView::SetSelected(TQXTreeNode* Node) {
    if (!Node) {
        clearSelection();
        setCurrentItem(nullptr);
        return;
    }
    if (Node->treeWidget() == this) {
        setCurrentItem(Node);
    }
}

void TQXTreeView::SelectWithoutScrolling(TQXTreeNode* Node) {
    const bool scrolls = hasAutoScroll();
    setAutoScroll(false);
    SetSelected(Node);
    setAutoScroll(scrolls);
}

QList<TQXTreeNode*> TQXTreeView::SelectedNodes() const {
    QList<TQXTreeNode*> nodes;
    for (QTreeWidgetItemIterator it(const_cast<TQXTreeView*>(this), QTreeWidgetItemIterator::Selected); *it;
         ++it) {
        if (TQXTreeNode* node = TQXTreeNode::From(*it)) {
            nodes.append(node);
        }
    }
    return nodes;
}

TQXTreeNode* TQXTreeView::TopItem() const {
    const_cast<TQXTreeView*>(this)->FlushLayout();
    return TQXTreeNode::From(itemAt(0, 0));
}

void TQXTreeView::SetTopItem(TQXTreeNode* Node) {
    if (Node && Node->treeWidget() == this) {
        scrollToItem(Node, PositionAtTop);
    }
}

void TQXTreeView::BeginUpdate() {
    if (FUpdateCount++ == 0) {
        setUpdatesEnabled(false);
        // Deleting the current node moves the current index on, and scrolling to it would lay
        // out the whole tree once per deleted node.
        FAutoScrollBeforeUpdate = hasAutoScroll();
        setAutoScroll(false);
    }
}

void TQXTreeView::EndUpdate() {
    if (FUpdateCount > 0 && --FUpdateCount == 0) {
        setAutoScroll(FAutoScrollBeforeUpdate);
        setUpdatesEnabled(true);
    }
}

void TQXTreeView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // The tree view's own notice numbers the rows after a header row this tree does not show.
    QAbstractItemView::currentChanged(current, previous);
    NotifyCurrentItem(this, current);
}

void TQXTreeView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QAbstractItemView::selectionChanged(selected, deselected);
    NotifySelectionChanged(this);
}

void TQXTreeView::updateGeometries() {
    // The column follows the widest row the view measures (those around the shown ones, as a
    // header sized to its contents would) but never leaves the client area partly empty. Done
    // here, after a layout, rather than by the header on every change of a row, which would lay
    // out the whole tree once per inserted or deleted node.
    const int width = std::max(sizeHintForColumn(0), viewport()->width());
    if (width > 0 && header()->sectionSize(0) != width) {
        header()->resizeSection(0, width);
    }
    TCaptionTreeView::updateGeometries();
}

int TQXTreeView::RowOf(const QTreeWidgetItem* item) const {
    const QModelIndex index = indexFromItem(item);
    return index.isValid() ? index.row() : -1;
}

TQXTreeNode* TQXTreeView::NodeAtIndex(const QPersistentModelIndex& index) const {
    return index.isValid() ? TQXTreeNode::From(itemFromIndex(index)) : nullptr;
}

void TQXTreeView::FlushLayout() {
    executeDelayedItemsLayout();
}

// --- ids ---------------------------------------------------------------------------------------

TQXTreeNode* TQXTreeView::FindPieceNode(const QString& Value, QChar ParentDelim,
                                        TQXTreeNode* StartNode) const {
    return FindPieceNode(Value, FPiece, ParentDelim, StartNode);
}

TQXTreeNode* TQXTreeView::FindPieceNode(const QString& Value, int APiece, QChar ParentDelim,
                                        TQXTreeNode* StartNode) const {
    if (StartNode && StartNode->treeWidget() != this) {
        return nullptr;
    }
    auto* self = const_cast<TQXTreeView*>(this);
    QTreeWidgetItemIterator it =
        StartNode ? ++QTreeWidgetItemIterator(StartNode) : QTreeWidgetItemIterator(self);
    const bool withParents = UsesParents(ParentDelim, FDelim);
    for (; *it; ++it) {
        TQXTreeNode* node = TQXTreeNode::From(*it);
        if (!node) {
            continue;
        }
        if (withParents ? GetNodeID(node, APiece, ParentDelim) == Value
                        : PieceViewOf(node->StringData(), FDelim, APiece) == Value) {
            return node;
        }
    }
    return nullptr;
}

QString TQXTreeView::GetNodeID(TQXTreeNode* Node, QChar ParentDelim) const {
    return GetNodeID(Node, FPiece, ParentDelim);
}

QString TQXTreeView::GetNodeID(TQXTreeNode* Node, int APiece, QChar ParentDelim) const {
    if (!Node) {
        return {};
    }
    QString id = PieceOf(Node->StringData(), FDelim, APiece);
    if (UsesParents(ParentDelim, FDelim)) {
        for (QTreeWidgetItem* p = Node->parent(); p; p = p->parent()) {
            id += ParentDelim;
            if (const TQXTreeNode* parentNode = TQXTreeNode::From(p)) {
                id += PieceViewOf(parentNode->StringData(), FDelim, APiece);
            }
        }
    }
    return id;
}

// --- expanded state ----------------------------------------------------------------------------

QString TQXTreeView::GetExpandedIDStr(int APiece, QChar ParentDelim) const {
    QStringList ids;
    for (QTreeWidgetItemIterator it(const_cast<TQXTreeView*>(this)); *it; ++it) {
        TQXTreeNode* node = TQXTreeNode::From(*it);
        if (node && node->isExpanded()) {
            ids.append(GetNodeID(node, APiece, ParentDelim));
        }
    }
    return ids.join(FDelim);
}

void TQXTreeView::SetExpandedIDStr(int APiece, const QString& Value) {
    SetExpandedIDStr(APiece, QChar(), Value);
}

void TQXTreeView::SetExpandedIDStr(int APiece, QChar ParentDelim, const QString& Value) {
    BeginUpdate();
    TQXTreeNode* top = TopItem();
    TQXTreeNode* selected = Selected();
    collapseAll();
    if (Selected() != selected) {
        SelectWithoutScrolling(selected);
    }
    // Each listed id expands the first node that has it: one pass over the tree finds them all.
    QSet<QString> wanted;
    for (const QString& id : Value.split(FDelim)) {
        wanted.insert(id);
    }
    const bool withParents = UsesParents(ParentDelim, FDelim);
    for (QTreeWidgetItemIterator it(this); *it && !wanted.isEmpty(); ++it) {
        TQXTreeNode* node = TQXTreeNode::From(*it);
        if (!node) {
            continue;
        }
        const QString id = withParents ? GetNodeID(node, APiece, ParentDelim)
                                       : PieceViewOf(node->StringData(), FDelim, APiece).toString();
        if (wanted.remove(id)) {
            node->setExpanded(true);
        }
    }
    // The old top row may now lie inside a collapsed node: its outermost collapsed ancestor is
    // the row that shows in its place (scrolling to the hidden node would expand it again).
    if (top) {
        TQXTreeNode* shown = top;
        for (QTreeWidgetItem* p = top->parent(); p; p = p->parent()) {
            if (!p->isExpanded()) {
                if (TQXTreeNode* parentNode = TQXTreeNode::From(p)) {
                    shown = parentNode;
                }
            }
        }
        SetTopItem(shown);
    }
    if (Selected() != selected) {
        SelectWithoutScrolling(selected);
    }
    EndUpdate();
}

// --- names and captions ------------------------------------------------------------------------

void TQXTreeView::RenameNodes() {
    if (FDelim.isNull() || FPiece <= 0) {
        return;
    }
    for (TQXTreeNode* node : AllNodes()) {
        node->ShowText(PieceOf(node->StringData(), FDelim, FPiece));
    }
}

void TQXTreeView::UpdateCaptions() {
    for (TQXTreeNode* node : AllNodes()) {
        node->UpdateCaption();
    }
}

// --- drag and drop -----------------------------------------------------------------------------

QStringList TQXTreeView::mimeTypes() const {
    return {NodeMimeType()};
}

QMimeData* TQXTreeView::mimeData(const QList<QTreeWidgetItem*>& items) const {
    QByteArray payload =
        QByteArray::number(QCoreApplication::applicationPid()) + ' ' + QByteArray::number(FSerial) + '\n';
    for (const QTreeWidgetItem* item : items) {
        if (!item || item->treeWidget() != this) {
            continue;
        }
        QList<int> rows;
        for (const QTreeWidgetItem* p = item; p; p = p->parent()) {
            rows.prepend(RowOf(p));
        }
        QByteArray path;
        for (int row : rows) {
            if (!path.isEmpty()) {
                path += '.';
            }
            path += QByteArray::number(row);
        }
        payload += path + '\n';
    }
    auto* data = new QMimeData;
    data->setData(NodeMimeType(), payload);
    return data;
}

Qt::DropActions TQXTreeView::supportedDropActions() const {
    return Qt::MoveAction | Qt::CopyAction;
}

bool TQXTreeView::DecodeNodeDrag(const QMimeData* Data, TQXNodeDrag& Drag) {
    Drag = {};
    if (!Data || !Data->hasFormat(NodeMimeType())) {
        return false;
    }
    const QByteArray payload = Data->data(NodeMimeType());
    const QList<QByteArray> lines = payload.split('\n');
    const QList<QByteArray> head = lines.first().split(' ');
    if (head.size() != 2) {
        return false;
    }
    bool pidOk = false;
    bool serialOk = false;
    const qint64 pid = head.at(0).toLongLong(&pidOk);
    const quint64 serial = head.at(1).toULongLong(&serialOk);
    if (!pidOk || !serialOk || pid != QCoreApplication::applicationPid()) {
        return false;
    }
    TQXTreeView* source = LiveTrees().value(serial, nullptr);
    if (!source) {
        return false;
    }
    Drag.Source = source;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines.at(i).isEmpty()) {
            continue;
        }
        TQXTreeNode* node = NodeAtPath(source, lines.at(i));
        if (i == 1) {
            Drag.Node = node;
        }
        if (node && !Drag.Nodes.contains(node)) {
            Drag.Nodes.append(node);
        }
    }
    return true;
}

TQXTreeNode* TQXTreeView::DragNode() const {
    return NodeAtIndex(FDragIndex);
}

void TQXTreeView::mousePressEvent(QMouseEvent* event) {
    FPressed = indexAt(event->position().toPoint());
    TCaptionTreeView::mousePressEvent(event);
}

void TQXTreeView::startDrag(Qt::DropActions supportedActions) {
    TQXTreeNode* node = NodeAtIndex(FPressed);
    if (!node) {
        node = TQXTreeNode::From(currentItem());
    }
    if (!node) {
        return;
    }
    const QPersistentModelIndex index(indexFromItem(node));
    if (OnDragging) {
        bool CanDrag = true;
        OnDragging(this, node, CanDrag);
        // The handler may have changed the tree: find the node again.
        node = NodeAtIndex(index);
        if (!CanDrag) {
            if (node) {
                SetSelected(node);
            }
            return;
        }
        if (!node) {
            return;
        }
    }
    QList<QTreeWidgetItem*> items{node};
    for (TQXTreeNode* selected : SelectedNodes()) {
        if (selected != node) {
            items.append(selected);
        }
    }
    QMimeData* data = mimeData(items);
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // The dragged row travels under the pointer.
    if (const QRect row = visualItemRect(node); row.isValid()) {
        drag->setPixmap(viewport()->grab(row.intersected(viewport()->rect())));
    }
    FDragIndex = index;
    if (OnStartDrag) {
        OnStartDrag(this, node, data);
    }
    drag->exec(supportedActions | Qt::MoveAction, Qt::MoveAction);
    FDragIndex = QPersistentModelIndex();
}

bool TQXTreeView::AskDragOver(const QMimeData* Data, const QPoint& Pos, TQXDragState State) {
    if (!DecodeNodeDrag(Data, FCurrentDrag)) {
        return false;
    }
    FLastDragSource = FCurrentDrag.Source;
    FLastDragPos = Pos;
    if (!OnDragOver) {
        return false;
    }
    bool Accept = true;
    OnDragOver(this, FCurrentDrag.Source, Pos.x(), Pos.y(), State, Accept);
    return Accept;
}

void TQXTreeView::EndDragOver() {
    stopAutoScroll();
    setState(NoState);
    FCurrentDrag = {};
    FLastDragSource.clear();
}

namespace {

Qt::DropAction ChosenAction(const QDropEvent* event) {
    return event->possibleActions().testFlag(Qt::MoveAction) ? Qt::MoveAction : event->proposedAction();
}

} // namespace

void TQXTreeView::dragEnterEvent(QDragEnterEvent* event) {
    const QPoint pos = event->position().toPoint();
    const bool isNodeDrag = DecodeNodeDrag(event->mimeData(), FCurrentDrag);
    if (!isNodeDrag) {
        event->ignore();
        return;
    }
    // The enter is taken for every drag of nodes, so the moves that follow come here and
    // decide point by point.
    const bool accepted = AskDragOver(event->mimeData(), pos, dsDragEnter);
    setState(DraggingState);
    event->setDropAction(accepted ? ChosenAction(event) : Qt::IgnoreAction);
    event->accept();
}

void TQXTreeView::dragMoveEvent(QDragMoveEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (AskDragOver(event->mimeData(), pos, dsDragMove)) {
        event->setDropAction(ChosenAction(event));
        event->accept();
    } else {
        event->ignore();
    }
    if (hasAutoScroll()) {
        const QRect area = viewport()->rect();
        const int margin = autoScrollMargin();
        if (pos.y() - area.top() < margin || area.bottom() - pos.y() < margin ||
            pos.x() - area.left() < margin || area.right() - pos.x() < margin) {
            startAutoScroll();
        }
    }
}

void TQXTreeView::dragLeaveEvent(QDragLeaveEvent* event) {
    QObject* source = FLastDragSource.data();
    const QPoint pos = FLastDragPos;
    EndDragOver();
    if (OnDragOver && source) {
        bool Accept = false;
        OnDragOver(this, source, pos.x(), pos.y(), dsDragLeave, Accept);
    }
    event->accept();
}

void TQXTreeView::dropEvent(QDropEvent* event) {
    const QPoint pos = event->position().toPoint();
    // A platform may deliver the drop even where the last move was refused: ask again.
    const bool accepted = AskDragOver(event->mimeData(), pos, dsDragMove);
    QObject* source = FCurrentDrag.Source;
    if (!accepted) {
        EndDragOver();
        event->ignore();
        return;
    }
    event->setDropAction(ChosenAction(event));
    event->accept();
    if (OnDragDrop) {
        OnDragDrop(this, source, pos.x(), pos.y());
    }
    EndDragOver();
}

} // namespace zevra
