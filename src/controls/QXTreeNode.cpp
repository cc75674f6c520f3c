/*
 * Keeps a tree node's data line, shown text and caption consistent with one another. Writes to the
 * text, whether by program or by the tree's own editing, go through SetText, which updates the
 * data line when the tree has a NodePiece and then calls ShowText. ShowText stores the text in the
 * base item and recomputes this node's caption and the next sibling's, since a short caption
 * depends on the text before it. Moving a node follows the same rule for the neighbours it leaves
 * and joins. Delimiter, piece number and caption settings are read from the tree at each use.
 */
#include "controls/QXTreeNode.h"

#include "common/Pieces.h"
#include "controls/QXTreeView.h"

#include <QFont>
#include <QScrollBar>

namespace zevra {

using namespace Qt::StringLiterals;

// For "ABC DEF" after "ABC XYZ" the scan sets m to 4 at the blank and to 5 at "D", then stops
// because "D" differs from "X". The text from position 5 comes first and the rest follows in
// parentheses: "DEF (ABC)".
QString ShortCaptionOf(const QString& Caption, const QString& PrevText) {
    const QString& T = Caption;
    const QString& P = PrevText;
    const qsizetype len = T.size();
    // The mark is where the words that differ from the previous text begin (1-based): the start
    // of the last word (or the blank before it) that the scan reached before the texts parted.
    qsizetype m = 1;
    for (qsizetype i = 1; i <= len; ++i) {
        const QChar c = T.at(i - 1);
        if (c == u' ') {
            m = i;
        } else if (i > 1 && T.at(i - 2) == u' ') {
            m = i;
        } else if (i == len && P.size() == len && P.at(len - 1) == c) {
            m = i;
        }
        // Tested after m is set, so a word that differs in its first letter still counts as the
        // start of the difference.
        if (P.size() < i || P.at(i - 1) != c) {
            break;
        }
    }
    // Equal texts read "Same as above" even when they are a single word or character.
    if (!T.isEmpty() && T == P) {
        return u"Same as above ("_s + T + u')';
    }
    // The texts part within the first word, so there is no shared word to move.
    if (m <= 1) {
        return T;
    }
    const QString rest = T.mid(m - 1);
    // "ABC " after "ABC" ends here: m is 4 and the rest is a single blank.
    if (rest.trimmed().isEmpty()) {
        // Only trailing blanks differ: there is no word to bring to the front.
        return T;
    }
    return rest + u" ("_s + T.left(m - 1).trimmed() + u')';
}

// --- TQXTreeNode ---------------------------------------------------------------------------------

namespace {

// A piece may hold neither the line's delimiter nor a NUL: either would change what the other
// pieces of the line are.
QString PieceSafe(const QString& value, QChar delim) {
    if (!value.contains(delim) && !value.contains(QChar(u'\0'))) {
        return value;
    }
    QString clean = value;
    clean.remove(delim);
    clean.remove(QChar(u'\0'));
    return clean;
}

} // namespace

// Passing Type to the base lets From recognise the node; the owner supplies the settings while the
// node lies in no tree.
TQXTreeNode::TQXTreeNode(TQXTreeView* Owner) : QTreeWidgetItem(Type), FOwner(Owner) {}

// Inside a tree widget of another class the result is null, not the owner. It is also null for a
// loose node whose owner is gone.
TQXTreeView* TQXTreeNode::TreeView() const {
    if (QTreeWidget* w = treeWidget()) {
        return qobject_cast<TQXTreeView*>(w);
    }
    return FOwner.data();
}

void TQXTreeNode::SetStringData(const QString& value) {
    if (value != FStringData) {
        FStringData = value;
        const TQXTreeView* tv = TreeView();
        if (tv && !tv->NodeDelim().isNull() && tv->NodePiece() > 0) {
            ShowText(PieceOf(FStringData, tv->NodeDelim(), tv->NodePiece()));
            return;
        }
    }
    // Reached when the line is unchanged or the tree has no NodePiece; the shown text stays and
    // just the caption is made again.
    UpdateCaption();
}

void TQXTreeNode::SetText(const QString& value) {
    const TQXTreeView* tv = TreeView();
    if (tv && !tv->NodeDelim().isNull() && tv->NodePiece() > 0) {
        // Cleaned once and used for both, so line and text cannot differ: with "^" as delimiter,
        // "A^B" is stored and shown as "AB".
        const QString piece = PieceSafe(value, tv->NodeDelim());
        SetPieceOf(FStringData, tv->NodeDelim(), tv->NodePiece(), piece);
        ShowText(piece);
        return;
    }
    ShowText(value);
}

void TQXTreeNode::SetPiece(int PieceNum, const QString& NewPiece) {
    const TQXTreeView* tv = TreeView();
    // A node with no tree at all falls back to "^".
    const QChar delim = tv ? tv->NodeDelim() : QChar(u'^');
    if (delim.isNull()) {
        // Without a delimiter the whole line is the only piece.
        if (PieceNum <= 1) {
            FStringData = PieceSafe(NewPiece, delim);
            UpdateCaption();
        }
        return;
    }
    const QString piece = PieceSafe(NewPiece, delim);
    SetPieceOf(FStringData, delim, PieceNum, piece);
    if (tv && tv->NodePiece() > 0 && PieceNum == tv->NodePiece()) {
        ShowText(piece);
    }
}

void TQXTreeNode::ShowText(const QString& value) {
    // Must be the base class's setData: this class's own override sends column 0 text to SetText,
    // which would call back here without end.
    QTreeWidgetItem::setData(0, Qt::DisplayRole, value);
    UpdateCaption();
    UpdateNextCaption();
}

void TQXTreeNode::UpdateCaption() {
    QString caption = text(0);
    const TQXTreeView* tv = TreeView();
    if (tv && tv->OnNodeCaptioning) {
        tv->OnNodeCaptioning(this, caption);
    }
    if (tv && tv->ShortNodeCaptions()) {
        if (const TQXTreeNode* prev = GetPrevSibling()) {
            // Compared with the sibling's shown text, not its caption, so shortening does not
            // build up along a row of siblings and a changed text affects only the one after it.
            caption = ShortCaptionOf(caption, prev->Text());
        }
    }
    FCaption = caption;
}

void TQXTreeNode::UpdateNextCaption() {
    const TQXTreeView* tv = TreeView();
    if (tv && tv->ShortNodeCaptions()) {
        if (TQXTreeNode* next = GetNextSibling()) {
            next->UpdateCaption();
        }
    }
}

bool TQXTreeNode::Bold() const {
    const QVariant f = QTreeWidgetItem::data(0, Qt::FontRole);
    return f.isValid() && f.value<QFont>().bold();
}

void TQXTreeNode::SetBold(bool value) {
    if (value == Bold()) {
        return;
    }
    // Starts from the item's present font, so its other attributes survive.
    QFont f = font(0);
    f.setBold(value);
    setFont(0, f);
}

int TQXTreeNode::Level() const {
    int level = 0;
    for (const QTreeWidgetItem* p = parent(); p; p = p->parent()) {
        ++level;
    }
    return level;
}

// A child in a branch outside any tree still gets its row from its parent; -1 is for a node with
// neither parent nor tree.
int TQXTreeNode::Index() const {
    if (const QTreeWidgetItem* p = parent()) {
        const TQXTreeView* tv = TreeView();
        return tv && treeWidget() == tv ? tv->RowOf(this) : p->indexOfChild(const_cast<TQXTreeNode*>(this));
    }
    const TQXTreeView* tv = TreeView();
    return tv && treeWidget() == tv ? tv->RowOf(this) : -1;
}

TQXTreeNode* TQXTreeNode::GetPrevSibling() const {
    const int i = Index();
    if (i <= 0) {
        return nullptr;
    }
    if (QTreeWidgetItem* p = parent()) {
        return From(p->child(i - 1));
    }
    // With no parent, an index above 0 is possible only inside a tree, so treeWidget() is not null
    // here.
    return From(treeWidget()->topLevelItem(i - 1));
}

TQXTreeNode* TQXTreeNode::GetNextSibling() const {
    const int i = Index();
    if (i < 0) {
        return nullptr;
    }
    if (QTreeWidgetItem* p = parent()) {
        return From(p->child(i + 1));
    }
    return treeWidget() ? From(treeWidget()->topLevelItem(i + 1)) : nullptr;
}

void TQXTreeNode::EnsureVisible() {
    TQXTreeView* tv = TreeView();
    if (!tv || treeWidget() != tv) {
        return;
    }
    for (QTreeWidgetItem* p = parent(); p; p = p->parent()) {
        p->setExpanded(true);
    }
    // Expanding only schedules a layout; without the flush the rectangle below could be out of
    // date.
    tv->FlushLayout();
    const QRect r = tv->visualItemRect(this);
    if (!r.isValid()) {
        return;
    }
    if (r.top() < 0) {
        tv->SetTopItem(this);
        return;
    }
    const int bottom = r.top() + r.height();
    const int clientHeight = tv->viewport()->height();
    if (bottom > clientHeight) {
        // Whole lines, enough that the row's bottom edge comes inside the client area even
        // when the row lies several lines below it.
        const int lines = (bottom - clientHeight + r.height() - 1) / r.height();
        // The scroll bar counts rows. With a client height of 200 and a 20-high row ending at 250,
        // lines is (50 + 19) / 20 = 3, where plain division would give 2 and leave the row cut
        // off.
        tv->SetVertScrollPos(tv->VertScrollPos() + lines);
    }
}

void TQXTreeNode::MoveTo(TQXTreeNode* Destination, TNodeAttachMode Mode) {
    TQXTreeView* tv = TreeView();
    if (!tv || treeWidget() != tv || !Destination || Destination->treeWidget() != tv) {
        return;
    }
    // Climbs from the destination to the top level; meeting this node on the way means the
    // destination lies inside it. The destination being the node itself is refused only for the
    // child modes.
    for (const QTreeWidgetItem* p = Destination; p; p = p->parent()) {
        if (p == this && (p != Destination || Mode == naAddChild || Mode == naAddChildFirst)) {
            return; // a node cannot become its own descendant
        }
    }
    if (Destination == this) {
        // Moving before or beside itself: the place is defined by its own siblings.
        if (Mode == naInsert) {
            return;
        }
    }
    // Taking out the current node moves the current index; no scrolling to it on the way.
    const bool scrolls = tv->hasAutoScroll();
    tv->setAutoScroll(false);
    const bool wasSelected = isSelected();
    const bool wasCurrent = tv->currentItem() == this;
    const bool wasExpanded = isExpanded();
    // Looked up before the removal, after which the node has no siblings to ask; the same holds
    // for the parent, expansion and selection saved here.
    TQXTreeNode* oldNext = GetNextSibling();

    QTreeWidgetItem* oldParent = parent();
    if (oldParent) {
        oldParent->takeChild(Index());
    } else {
        tv->takeTopLevelItem(Index());
    }
    // Its previous sibling is now a different node or none.
    if (oldNext) {
        oldNext->UpdateCaption();
    }

    // The row is worked out after the removal, because rows behind the old place have moved up.
    // With A, B, C, inserting A before C finds C at 1 and gives B, A, C; the earlier row 2 would
    // give B, C, A.
    QTreeWidgetItem* newParent = nullptr;
    int row = 0;
    switch (Mode) {
    case naAddChild:
        newParent = Destination;
        row = Destination->childCount();
        break;
    case naAddChildFirst:
        newParent = Destination;
        row = 0;
        break;
    case naAdd:
    case naAddFirst:
    case naInsert: {
        TQXTreeNode* anchor = Destination == this ? nullptr : Destination;
        newParent = anchor ? anchor->parent() : oldParent;
        if (Mode == naAdd) {
            row = newParent ? newParent->childCount() : tv->topLevelItemCount();
        } else if (Mode == naAddFirst) {
            row = 0;
        } else {
            // The anchor is never null here, since inserting a node before itself returned
            // earlier.
            row = anchor->Index();
        }
        break;
    }
    }
    if (newParent) {
        newParent->insertChild(row, this);
    } else {
        tv->insertTopLevelItem(row, this);
    }
    // The view holds the expanded state and drops it when the item leaves, so it can be restored
    // only once the node is back in.
    setExpanded(wasExpanded);
    UpdateCaption();
    UpdateNextCaption();
    if (wasCurrent) {
        // A single-selection tree selected a neighbour when the node went out: undo that.
        const QItemSelectionModel::SelectionFlags flags = !wasSelected ? QItemSelectionModel::NoUpdate
                                                          : tv->MultiSelect()
                                                              ? QItemSelectionModel::Select
                                                              : QItemSelectionModel::ClearAndSelect;
        // NoUpdate makes the node current without selecting it, if it was not selected before.
        // Select keeps the other selected nodes of a multi-selection tree.
        tv->setCurrentItem(this, 0, flags);
    } else if (wasSelected) {
        setSelected(true);
    }
    tv->setAutoScroll(scrolls);
}

void TQXTreeNode::Delete() {
    TQXTreeView* tv = TreeView();
    if (tv && treeWidget() == tv) {
        // The tree also refreshes the next sibling's short caption. This object no longer exists
        // when the call returns, so nothing may touch it afterwards.
        tv->DeleteNode(this);
        return;
    }
    delete this;
}

QTreeWidgetItem* TQXTreeNode::clone() const {
    auto* copy = new TQXTreeNode(FOwner.data());
    // The base assignment copies the item's data and flags without passing through SetText; it
    // copies neither children nor this class's fields, which follow by hand.
    static_cast<QTreeWidgetItem&>(*copy) = *this;
    copy->FTag = FTag;
    copy->FStringData = FStringData;
    copy->FCaption = FCaption;
    for (int i = 0; i < childCount(); ++i) {
        copy->addChild(child(i)->clone());
    }
    return copy;
}

void TQXTreeNode::setData(int column, int role, const QVariant& value) {
    // The base item keeps one value for both roles, so both must take the path that updates the
    // data line.
    if (column == 0 && (role == Qt::DisplayRole || role == Qt::EditRole)) {
        SetText(value.toString());
        return;
    }
    QTreeWidgetItem::setData(column, role, value);
}

QVariant TQXTreeNode::data(int column, int role) const {
    if (column == 0 && role == Qt::AccessibleTextRole) {
        return FCaption;
    }
    return QTreeWidgetItem::data(column, role);
}

} // namespace zevra
