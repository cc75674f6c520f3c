#pragma once

// A node of the piece-aware tree: beside its shown text it carries a data line whose pieces
// are separated by the tree's NodeDelim (usually "^"). When the tree has a NodePiece, the text
// is that piece of the data line and writing either one updates the other. Each node also
// keeps a caption (what a screen reader announces), derived from its text and, on request,
// shortened against the previous sibling.

#include <QPointer>
#include <QString>
#include <QTreeWidgetItem>

#include <cstdint>

namespace zevra {

class TQXTreeView;

// How MoveTo places a node relative to the destination.
enum TNodeAttachMode {
    naAdd,      // last sibling of the destination
    naAddFirst, // first sibling of the destination
    naAddChild, // last child of the destination
    naAddChildFirst,
    naInsert // sibling right before the destination
};

// The caption of a node whose caption so far is `Caption`, shortened against `PrevText`, the
// previous sibling's text: the words the two share at the front move into parentheses behind
// the words that differ ("ABC DEF" after "ABC XYZ" gives "DEF (ABC)"), a caption equal to the
// previous text reads "Same as above (…)", and anything else stays as it is.
QString ShortCaptionOf(const QString& Caption, const QString& PrevText);

class TQXTreeNode : public QTreeWidgetItem {
public:
    // The item type every node of a TQXTreeView has.
    static constexpr int Type = QTreeWidgetItem::UserType + 0x5158;

    ~TQXTreeNode() override = default;

    // The node behind an item of a tree widget, or nullptr for none or a foreign item.
    static TQXTreeNode* From(QTreeWidgetItem* item) {
        return item && item->type() == Type ? static_cast<TQXTreeNode*>(item) : nullptr;
    }
    static const TQXTreeNode* From(const QTreeWidgetItem* item) {
        return item && item->type() == Type ? static_cast<const TQXTreeNode*>(item) : nullptr;
    }

    // --- properties -------------------------------------------------------------------------
    std::int32_t Tag() const { return FTag; }
    void SetTag(std::int32_t value) { FTag = value; }
    const QString& StringData() const { return FStringData; }
    // A different value becomes the data line; with a NodePiece the text follows that piece.
    void SetStringData(const QString& value);
    QString Text() const { return text(0); }
    // Shows the text; with a NodePiece it is also written into that piece of the data line
    // (delimiters and NUL characters are left out, since they would split the line anew).
    void SetText(const QString& value);
    const QString& Caption() const { return FCaption; }
    bool Bold() const;
    void SetBold(bool value);
    // The tree the node lies in, or the tree that created it while it lies in none.
    TQXTreeView* TreeView() const;
    TQXTreeNode* Parent() const { return From(parent()); }

    // Position and neighbours.
    int Level() const;
    // The position among the siblings; -1 outside a tree.
    int Index() const;
    int Count() const { return childCount(); }
    TQXTreeNode* Item(int index) const { return From(child(index)); }
    bool HasChildren() const { return childCount() > 0; }
    TQXTreeNode* GetPrevSibling() const;
    TQXTreeNode* GetNextSibling() const;
    bool Expanded() const { return isExpanded(); }
    void SetExpanded(bool value) { setExpanded(value); }
    bool Selected() const { return isSelected(); }

    // --- operations -------------------------------------------------------------------------
    // Writes piece `PieceNum` of the data line; when it is the tree's NodePiece the text
    // becomes `NewPiece`.
    void SetPiece(int PieceNum, const QString& NewPiece);
    // Expands the ancestors and scrolls the node fully into view.
    void EnsureVisible();
    // Moves the node (with its children) within its tree; a move into the node itself or one of
    // its descendants, or into another tree, is ignored. The node keeps its selection.
    void MoveTo(TQXTreeNode* Destination, TNodeAttachMode Mode);
    // Deletes the node with its children.
    void Delete();

    // --- the item's own behaviour -----------------------------------------------------------
    QTreeWidgetItem* clone() const override;
    // The text of column 0 goes through SetText, so the tree's own editing keeps the data line.
    void setData(int column, int role, const QVariant& value) override;
    // Column 0 answers the accessible text with the caption.
    QVariant data(int column, int role) const override;

private:
    friend class TQXTreeView;
    explicit TQXTreeNode(TQXTreeView* Owner);

    // Shows `value` without touching the data line and recomputes the caption.
    void ShowText(const QString& value);
    void UpdateCaption();
    // After this node's text changed or it arrived or left: the next sibling's short caption
    // depends on it.
    void UpdateNextCaption();

    QPointer<TQXTreeView> FOwner;
    std::int32_t FTag = 0;
    QString FStringData;
    QString FCaption;
};

} // namespace zevra
