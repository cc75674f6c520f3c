// The piece-aware tree under the offscreen platform: text and data line, ids and finding,
// expanded state as text, captions, bold, scrolling, the drag veto and drag and drop between
// two trees and within one.

#include "controls/QXTreeView.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace zevra;

namespace {

// Exercises a tree whose nodes carry a display text and a delimited data line. BuildIdTree gives
// the lookup, expansion and move tests a fixed tree with repeated ids, and At and PathOf turn row
// paths such as 1.0 into nodes and back. TwoTrees gives the drag tests a shown window with two
// trees and the drop rules. Drops are tested by handing a source tree's mime data to the target as
// enter, move and drop events, in that order. Tables write delimiters as strings, and an empty one
// becomes a null QChar, meaning no delimiter.
QChar DelimOf(const QString& s) {
    return s.isEmpty() ? QChar() : s.at(0);
}

// The node at a path of rows ("1.0": first child of the second top-level node); nullptr for
// "none" or a path that leads nowhere.
TQXTreeNode* At(const TQXTreeView& tree, const QString& path) {
    // The finding tests leave the start cell empty to mean no start node. Without this check,
    // split would turn the empty path into one empty part, which toInt reads as row 0.
    if (path.isEmpty() || path == u"none"_s) {
        return nullptr;
    }
    TQXTreeNode* node = nullptr;
    for (const QString& part : path.split(u'.')) {
        const int row = part.toInt();
        // The first part picks a top-level node, later parts pick children: 1.0.0 in the id tree
        // goes W, X2, Leaf. The return below keeps this choice valid, since a null node after the
        // first part would restart the walk at the top level.
        node = node ? node->Item(row) : tree.TopNode(row);
        if (!node) {
            return nullptr;
        }
    }
    return node;
}

// The reverse of At: it climbs from the node to the root and puts each row number in front, so
// Leaf gives 0, then 0.0, then 1.0.0. A null node becomes "none", which lets a failed search be
// compared as plain text.
QString PathOf(const TQXTreeNode* node) {
    if (!node) {
        return u"none"_s;
    }
    QStringList rows;
    for (const TQXTreeNode* n = node; n; n = n->Parent()) {
        rows.prepend(QString::number(n->Index()));
    }
    return rows.join(u'.');
}

// Reads each node's own expanded flag, so an open node under a closed parent is listed too. Paths
// come out in AllNodes order, and the expected lists must be written in that order.
QStringList ExpandedPaths(const TQXTreeView& tree) {
    QStringList paths;
    for (TQXTreeNode* node : tree.AllNodes()) {
        if (node->isExpanded()) {
            paths << PathOf(node);
        }
    }
    return paths;
}

// Takes Text(), not Caption(), so captions shortened for display cannot disturb these comparisons.
QStringList Texts(const QList<TQXTreeNode*>& nodes) {
    QStringList texts;
    for (const TQXTreeNode* n : nodes) {
        texts << n->Text();
    }
    return texts;
}

// 0 3^Y / 0.0 12^X / 0.0.0 5^Deep / 0.1 7^Z / 1 4^W / 1.0 12^X2 / 1.0.0 8^Leaf / 2 12^Top
void BuildIdTree(TQXTreeView& t) {
    // Id 12 occurs at 0.0, 1.0 and 2 under different parents, so a search by id alone and one by
    // id with parents give different answers. Every line has two pieces, which makes piece 3 the
    // missing piece that some rows ask for.
    TQXTreeNode* y = t.AddNode(nullptr, u"Y"_s, u"3^Y"_s);
    TQXTreeNode* x = t.AddNode(y, u"X"_s, u"12^X"_s);
    t.AddNode(x, u"Deep"_s, u"5^Deep"_s);
    t.AddNode(y, u"Z"_s, u"7^Z"_s);
    TQXTreeNode* w = t.AddNode(nullptr, u"W"_s, u"4^W"_s);
    TQXTreeNode* x2 = t.AddNode(w, u"X2"_s, u"12^X2"_s);
    t.AddNode(x2, u"Leaf"_s, u"8^Leaf"_s);
    t.AddNode(nullptr, u"Top"_s, u"12^Top"_s);
}

// Two shown trees side by side, as the main window holds them.
struct TwoTrees {
    // The window owns both trees as child widgets, so the raw pointers below stay valid as long as
    // it lives. It has to be declared first, because the initializers of left and right already
    // use window.get().
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    TQXTreeView* left = new TQXTreeView(window.get());
    TQXTreeView* right = new TQXTreeView(window.get());

    TwoTrees() {
        left->setObjectName(u"tvLeft"_s);
        right->setObjectName(u"tvRight"_s);
        left->setGeometry(0, 0, 190, 300);
        right->setGeometry(200, 0, 190, 300);
        window->resize(400, 310);
        // The left tree alone allows several selected nodes, since patients are carried over as a
        // group; the drop rules for the right tree look at its one Selected() node.
        left->SetMultiSelect(true);
        left->setDragEnabled(true);
        right->setDragEnabled(true);
        for (int i = 1; i <= 4; ++i) {
            left->AddNode(nullptr, u"PATIENT "_s + QString::number(i), QString::number(100 + i));
        }
        TQXTreeNode* x = right->AddNode(nullptr, u"PROVIDER X"_s, u"900"_s);
        right->AddNode(x, u"PATIENT 9"_s, u"109"_s);
        right->AddNode(nullptr, u"PROVIDER Y"_s, u"901"_s);
        // PATIENT 9 must be laid out before the tests can ask for a point on it, so its provider
        // has to be open.
        right->expandAll();
        window->show();
    }

    // The main window's rules for its right tree: a drop lands on a node, and comes from the
    // left tree or is a patient moved inside the right tree.
    void InstallAssignmentRules() {
        // The handlers hold a pointer to this fixture, so it must stay in place once they are
        // installed.
        right->OnDragOver = [this](QObject* Sender, QObject* Source, int X, int Y, TQXDragState,
                                   bool& Accept) {
            QVERIFY(Sender == right);
            const TQXTreeNode* under = right->GetNodeAt(X, Y);
            const TQXTreeNode* selected = right->Selected();
            // PATIENT 9 is at level 1 and may move inside the right tree; a provider at level 0
            // may not, and empty space has no node under it. The rule reads the right tree's
            // selection and not the nodes in the drag, so a test dragging from that tree must
            // select the dragged node first.
            Accept = under && (Source == left || (Source == right && selected && selected->Level() > 0));
        };
        right->OnDragDrop = [this](QObject*, QObject* Source, int X, int Y) {
            ++drops;
            TQXTreeNode* target = right->GetNodeAt(X, Y);
            // A drop on a patient counts as a drop on its provider: 0.0 becomes 0. The target is
            // used without a null check because the drag-over rule has already refused points with
            // no node.
            if (target->Level() > 0) {
                target = target->Parent();
            }
            if (Source == left) {
                // The nodes the drag carries, by identity.
                const QList<TQXTreeNode*> carried = right->CurrentDrag().Nodes;
                // All copies are made before the first deletion, because Text() and StringData()
                // need the source nodes alive.
                for (TQXTreeNode* n : carried) {
                    right->AddNode(target, n->Text(), n->StringData());
                }
                for (TQXTreeNode* n : carried) {
                    left->DeleteNode(n);
                }
            } else {
                // The node itself moves, as the new last child of the target. PATIENT 9 dropped on
                // its own provider, where it is the sole child, ends where it began.
                right->Selected()->MoveTo(target, naAddChild);
            }
        };
    }

    QPoint PointOf(const TQXTreeView* tree, const QString& path) const {
        // The point is in viewport coordinates, which matches the events, since they are sent to
        // the viewport. The row must be laid out; Qt returns an empty rectangle for a hidden one.
        return tree->visualItemRect(At(*tree, path)).center();
    }

    // Counts calls of the drop handler, which tells a refused drop from an accepted one that
    // happens to change nothing.
    int drops = 0;
};

// The flags start false and stay so for steps that were not reached, so a refused enter also reads
// as a refused move and drop.
struct DropResult {
    bool entered = false;
    bool moveAccepted = false;
    bool dropAccepted = false;
};

// Delivers a drag of `data` to `target` at `pos` the way the window system does: enter, move,
// drop, through the tree's viewport.
DropResult DeliverDrop(TQXTreeView* target, const QMimeData* data, const QPoint& pos) {
    DropResult r;
    const Qt::DropActions actions = Qt::MoveAction | Qt::CopyAction;
    QDragEnterEvent enter(pos, actions, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target->viewport(), &enter);
    r.entered = enter.isAccepted();
    // Qt sends no further drag events to a widget that refused the enter event, so the sequence
    // stops here as well.
    if (!r.entered) {
        return r;
    }
    QDragMoveEvent move(pos, actions, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target->viewport(), &move);
    r.moveAccepted = move.isAccepted();
    // Sent even if the move was refused, so dropAccepted shows whether the tree itself turns the
    // drop away at that point.
    QDropEvent drop(QPointF(pos), actions, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target->viewport(), &drop);
    r.dropAccepted = drop.isAccepted();
    return r;
}

// Uses the mime data the tree itself produces for a drag, so the payload is the real format.
// Callers put the dragged node first, the order checked in dragStartCarriesNodeAndSelection. The
// list is rebuilt with base-class pointers because that is what mimeData takes, and the caller
// owns the result.
std::unique_ptr<QMimeData> DragDataOf(const TQXTreeView& tree, const QList<TQXTreeNode*>& nodes) {
    QList<QTreeWidgetItem*> items(nodes.begin(), nodes.end());
    return std::unique_ptr<QMimeData>(tree.mimeData(items));
}

} // namespace

// Qt Test runs the private slots in order of declaration. A slot named with _data fills the table
// for its partner, which then runs once per row and reads the cells with QFETCH; the type there
// must match the one given to addColumn.
class TestQXTreeView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void deleteTopNodesKeepsTheRest_data();
    void deleteTopNodesKeepsTheRest();
    void stringDataAndText_data();
    void stringDataAndText();
    void setPiece_data();
    void setPiece();
    void changingNodePieceRenamesWithoutWritingBack();
    void additionComesBeforeInsertion();
    void getNodeID_data();
    void getNodeID();
    void findPieceNode_data();
    void findPieceNode();
    void nodePieceOverloads();
    void expandedIDsRoundTrip_data();
    void expandedIDsRoundTrip();
    void emptyExpandedIDStrCollapsesAll();
    void setExpandedIDStrKeepsTopAndSelection();
    void shortCaptionOf_data();
    void shortCaptionOf();
    void nodeCaptions();
    void boldIsTheItemFont();
    void ensureVisible_data();
    void ensureVisible();
    void scrollPositions();
    void treeCaption();
    void moveTo_data();
    void moveTo();
    void draggingVetoSelectsNode();
    void dragStartCarriesNodeAndSelection();
    void dropThroughHandlers_data();
    void dropThroughHandlers();
    void foreignAndStaleDragsAreRefused_data();
    void foreignAndStaleDragsAreRefused();
    void mouseDrivenDrag();
};

// --- text and data line ----------------------------------------------------------------------

void TestQXTreeView::stringDataAndText_data() {
    QTest::addColumn<int>("piece");
    QTest::addColumn<QString>("delim");
    // Picks the way in: "data" goes through SetStringData, "text" through SetText, and "qt"
    // through Qt's own setText, which must have the same effect on the data line as SetText.
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("data");
    // Every row starts from a node shown as "orig" with the data line 1^SMITH^X.
    QTest::newRow("piece 2: data shows its piece") << 2 << "^"
                                                   << "data"
                                                   << "2^SMYTH^Y"
                                                   << "SMYTH"
                                                   << "2^SMYTH^Y";
    // Setting an equal line does not refresh the display: "orig" stays although piece 2 of the
    // line is SMITH.
    QTest::newRow("piece 2: the same data changes nothing") << 2 << "^"
                                                            << "data"
                                                            << "1^SMITH^X"
                                                            << "orig"
                                                            << "1^SMITH^X";
    QTest::newRow("piece 2: text goes into the line") << 2 << "^"
                                                      << "text"
                                                      << "JONES"
                                                      << "JONES"
                                                      << "1^JONES^X";
    QTest::newRow("piece 2: the tree's own edit too") << 2 << "^"
                                                      << "qt"
                                                      << "JONES"
                                                      << "JONES"
                                                      << "1^JONES^X";
    // The line has three pieces, so writing piece 5 adds an empty piece 4 and then Z.
    QTest::newRow("piece 5: missing pieces added") << 5 << "^"
                                                   << "text"
                                                   << "Z"
                                                   << "Z"
                                                   << "1^SMITH^X^^Z";
    QTest::newRow("piece 3: other delimiter") << 3 << ";"
                                              << "data"
                                              << "a;b;c"
                                              << "c"
                                              << "a;b;c";
    // The caret typed by the user is dropped. Kept, it would give 1^A^B^X and push X from piece 3
    // to piece 4.
    QTest::newRow("piece 2: delimiter kept out of the line") << 2 << "^"
                                                             << "text"
                                                             << "A^B"
                                                             << "AB"
                                                             << "1^AB^X";
    // With piece 0 the text and the line are not tied together, so a change to one leaves the
    // other as it was; the same holds further down for a null delimiter.
    QTest::newRow("piece 0: data leaves the text") << 0 << "^"
                                                   << "data"
                                                   << "2^BROWN^Y"
                                                   << "orig"
                                                   << "2^BROWN^Y";
    QTest::newRow("piece 0: text leaves the data") << 0 << "^"
                                                   << "text"
                                                   << "JONES"
                                                   << "JONES"
                                                   << "1^SMITH^X";
    QTest::newRow("no delimiter: independent") << 2 << ""
                                               << "text"
                                               << "JONES"
                                               << "JONES"
                                               << "1^SMITH^X";
}

void TestQXTreeView::stringDataAndText() {
    QFETCH(int, piece);
    QFETCH(QString, delim);
    QFETCH(QString, op);
    QFETCH(QString, value);
    QFETCH(QString, text);
    QFETCH(QString, data);
    TQXTreeView tree;
    TQXTreeNode* node = tree.AddNode(nullptr, u"orig"_s, u"1^SMITH^X"_s);
    tree.SetNodeDelim(DelimOf(delim));
    tree.SetNodePiece(piece);
    // Turning the piece on shows the piece; start each row from the shown text "orig".
    if (piece > 0 && !delim.isEmpty()) {
        // Puts the starting line into the row's own delimiter. For the row with ";" it becomes
        // 1;SMITH;X, so the pieces are there to be found.
        node->SetStringData(u"1^SMITH^X"_s.replace(u'^', delim.at(0)));
        // Naming the base class bypasses virtual dispatch, so "orig" is displayed without being
        // written into the data line.
        node->QTreeWidgetItem::setData(0, Qt::DisplayRole, u"orig"_s);
    }
    if (op == u"data"_s) {
        node->SetStringData(value);
    } else if (op == u"text"_s) {
        node->SetText(value);
    } else {
        node->setText(0, value); // what an in-place edit of the tree does
    }
    QCOMPARE(node->Text(), text);
    // Expected lines written with carets are turned into the row's delimiter. A line already
    // written with ";" holds no caret and passes through unchanged.
    QCOMPARE(node->StringData(), data.replace(u'^', delim.isEmpty() ? u'^' : delim.at(0)));
    // Caption shortening is off by default and no captioning handler is set, so the caption has to
    // equal the text.
    QCOMPARE(node->Caption(), text);
}

void TestQXTreeView::setPiece_data() {
    // nodePiece is the piece the tree displays and pieceNum the one being written. The text may
    // follow when both are 2, but writing piece 3 while piece 2 is shown must leave SMITH on
    // screen.
    QTest::addColumn<int>("nodePiece");
    QTest::addColumn<int>("pieceNum");
    QTest::addColumn<QString>("newPiece");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("data");
    QTest::newRow("the node piece changes the text") << 2 << 2 << "JONES"
                                                     << "JONES"
                                                     << "1^JONES^X";
    QTest::newRow("another piece keeps the text") << 2 << 3 << "Y"
                                                  << "SMITH"
                                                  << "1^SMITH^Y";
    QTest::newRow("piece 0 still writes the piece") << 0 << 2 << "JONES"
                                                    << "orig"
                                                    << "1^JONES^X";
    // Writing piece 6 of a three-piece line adds empty pieces 4 and 5, hence three carets before
    // Z.
    QTest::newRow("beyond the end") << 0 << 6 << "Z"
                                    << "orig"
                                    << "1^SMITH^X^^^Z";
    QTest::newRow("first piece") << 2 << 1 << "77"
                                 << "SMITH"
                                 << "77^SMITH^X";
    QTest::newRow("delimiter kept out") << 2 << 2 << "A^B"
                                        << "AB"
                                        << "1^AB^X";
}

void TestQXTreeView::setPiece() {
    QFETCH(int, nodePiece);
    QFETCH(int, pieceNum);
    QFETCH(QString, newPiece);
    QFETCH(QString, text);
    QFETCH(QString, data);
    TQXTreeView tree;
    // Set before the node is added, unlike in stringDataAndText. With piece 2 the node therefore
    // comes up as SMITH from its line, and "orig" survives in the rows with piece 0.
    tree.SetNodePiece(nodePiece);
    TQXTreeNode* node = tree.AddNode(nullptr, u"orig"_s, u"1^SMITH^X"_s);
    node->SetPiece(pieceNum, newPiece);
    QCOMPARE(node->Text(), text);
    QCOMPARE(node->StringData(), data);
}

void TestQXTreeView::deleteTopNodesKeepsTheRest_data() {
    QTest::addColumn<int>("nodes");
    // Rows divisible by this number are deleted, except the last row. 20 and 7 remove rows 0, 7
    // and 14; 300 and 2 remove 150 rows; 100 and 1 leave just row 99.
    QTest::addColumn<int>("every");
    // A few rows go one at a time, many in one step: both must leave the same tree.
    QTest::newRow("a few of 20") << 20 << 7;
    QTest::newRow("many of 300") << 300 << 2;
    QTest::newRow("all but the last of 100") << 100 << 1;
}

void TestQXTreeView::deleteTopNodesKeepsTheRest() {
    QFETCH(int, nodes);
    QFETCH(int, every);
    TQXTreeView tree;
    tree.SetMultiSelect(true);
    tree.SetShortNodeCaptions(true);
    QList<int> rows;
    QStringList kept;
    QList<TQXTreeNode*> keptSelected;
    TQXTreeNode* current = nullptr;
    for (int i = 0; i < nodes; ++i) {
        // Pairs of equal texts: the short caption of a node depends on the one before it.
        TQXTreeNode* node = tree.AddNode(nullptr, u"SMITH,%1"_s.arg(i / 2), QString::number(i));
        // Node 3 gets an open child so that the test can see a subtree and its expanded state
        // survive. It is kept in the first two data rows and deleted in the third.
        if (i == 3)
            tree.AddNode(node, u"child"_s, u"c"_s)->Parent()->SetExpanded(true);
        // The last node is spared in every data row, so there is a surviving node to make current.
        const bool goes = i % every == 0 && i != nodes - 1;
        if (goes)
            rows << i;
        else
            kept << QString::number(i);
        // Selects rows 1, 4, 7 and so on, including some that will be deleted. With 20 nodes and
        // every 7th deleted, row 7 is both, so six of the seven selected nodes must remain
        // selected.
        if (i % 3 == 1)
            node->setSelected(true);
        if (!goes && i % 3 == 1)
            keptSelected << node;
        if (!goes && i == nodes - 1)
            current = node;
    }
    // NoUpdate moves the current item without touching the selection built up in the loop; a plain
    // setCurrentItem would replace it.
    tree.setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    rows << nodes + 5; // out of range: skipped
    tree.DeleteTopNodes(rows);
    QStringList left;
    for (int i = 0; i < tree.TopNodeCount(); ++i)
        left << tree.TopNode(i)->StringData();
    QCOMPARE(left, kept);
    // The equal count and the loop below together prove that exactly the expected nodes are
    // selected, with none added by the deletion.
    QCOMPARE(tree.SelectedNodes().size(), keptSelected.size());
    for (TQXTreeNode* node : std::as_const(keptSelected))
        QVERIFY(node->Selected());
    QCOMPARE(tree.currentItem(), current);
    if (kept.contains(u"3"_s)) {
        // kept lists the survivors in row order, so a position in it is also the row in the tree:
        // with 20 nodes it starts 1, 2, 3 and node 3 is now at row 2.
        TQXTreeNode* withChild = tree.TopNode(int(kept.indexOf(u"3"_s)));
        QCOMPARE(withChild->Count(), 1);
        QVERIFY(withChild->Expanded());
    }
    // Every caption as adding the kept nodes afresh would give.
    TQXTreeView fresh;
    // Deleting a node changes what its next sibling is compared with. With 20 nodes, row 14 goes
    // and row 15 loses its equal neighbour, so its caption must return from "Same as above
    // (SMITH,7)" to "SMITH,7". A tree filled afresh with the same texts gives the right caption
    // for each row.
    fresh.SetShortNodeCaptions(true);
    for (int i = 0; i < tree.TopNodeCount(); ++i)
        fresh.AddNode(nullptr, tree.TopNode(i)->Text());
    for (int i = 0; i < tree.TopNodeCount(); ++i)
        QCOMPARE(tree.TopNode(i)->Caption(), fresh.TopNode(i)->Caption());
}

void TestQXTreeView::changingNodePieceRenamesWithoutWritingBack() {
    TQXTreeView tree;
    TQXTreeNode* a = tree.AddNode(nullptr, u"a"_s, u"1^X"_s);
    TQXTreeNode* b = tree.AddNode(a, u"b"_s, u"2^Y;Q"_s);
    tree.RenameNodes(); // no NodePiece: nothing happens
    QCOMPARE(Texts({a, b}), (QStringList{u"a"_s, u"b"_s}));
    tree.SetNodePiece(2);
    // Setting the piece renames nodes at all levels, the child included. The semicolon is ordinary
    // text here because the delimiter is still the caret.
    QCOMPARE(Texts({a, b}), (QStringList{u"X"_s, u"Y;Q"_s}));
    tree.SetNodePiece(3); // a missing piece shows empty and is not added to the line
    QCOMPARE(Texts({a, b}), (QStringList{QString(), QString()}));
    // The empty text shown for a missing piece must not be written back, which would have grown
    // the line to 1^X^.
    QCOMPARE(a->StringData(), u"1^X"_s);
    tree.SetNodeDelim(QChar(u';'));
    tree.SetNodePiece(2);
    QCOMPARE(Texts({a, b}), (QStringList{QString(), u"Q"_s}));
    QCOMPARE(b->StringData(), u"2^Y;Q"_s);
}

void TestQXTreeView::additionComesBeforeInsertion() {
    TQXTreeView tree;
    tree.SetNodePiece(2);
    QStringList seen;
    tree.OnAddition = [&](QObject* Sender, TQXTreeNode* Node) {
        QVERIFY(Sender == &tree);
        QVERIFY(Node->treeWidget() == nullptr); // not inserted yet
        // The node already knows its tree although Qt's treeWidget() is still null, so a handler
        // can reach the tree's settings.
        QVERIFY(Node->TreeView() == &tree);
        // Empty at this moment, because the name given to AddNode or InsertNode is applied after
        // the handler has run. That order is what lets the name replace FROM HANDLER in piece 2.
        seen << Node->Text();
        Node->SetStringData(u"9^FROM HANDLER^Z"_s);
    };
    TQXTreeNode* top = tree.AddNode(nullptr, u"TEXT"_s);
    TQXTreeNode* child = tree.InsertNode(top, 0, u"CHILD"_s);
    QCOMPARE(seen, (QStringList{QString(), QString()}));
    // The handler's line stays; the node's text goes into its piece 2.
    QCOMPARE(top->StringData(), u"9^TEXT^Z"_s);
    QCOMPARE(child->StringData(), u"9^CHILD^Z"_s);
    QCOMPARE(child->Parent(), top);
    QCOMPARE(tree.NodeCount(), 2);
}

// --- ids -------------------------------------------------------------------------------------

void TestQXTreeView::getNodeID_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("piece");
    QTest::addColumn<QString>("parentDelim");
    QTest::addColumn<QString>("id");
    QTest::newRow("child with parent") << "0.0" << 1 << ";"
                                       << "12;3";
    // Ids are listed from the node up to the root, joined by the parent delimiter: Deep is 5, its
    // parent X is 12 and the root Y is 3.
    QTest::newRow("grandchild: path to the root") << "0.0.0" << 1 << ";"
                                                  << "5;12;3";
    QTest::newRow("other parent") << "1.0" << 1 << ";"
                                  << "12;4";
    QTest::newRow("top level") << "2" << 1 << ";"
                               << "12";
    QTest::newRow("no parent delimiter") << "0.0" << 1 << ""
                                         << "12";
    // A parent delimiter equal to the node delimiter counts as none. Expanded ids are joined with
    // the node delimiter, so one character could not serve both purposes.
    QTest::newRow("parent delimiter = node delimiter") << "0.0" << 1 << "^"
                                                       << "12";
    QTest::newRow("piece 2") << "0.0" << 2 << ";"
                             << "X;Y";
    // Neither X nor Y has a piece 3, so both ids are empty, but the delimiter between them is
    // still written.
    QTest::newRow("missing piece") << "0.0" << 3 << ";"
                                   << ";";
    QTest::newRow("no node") << "none" << 1 << ";"
                             << "";
}

void TestQXTreeView::getNodeID() {
    QFETCH(QString, path);
    QFETCH(int, piece);
    QFETCH(QString, parentDelim);
    QFETCH(QString, id);
    TQXTreeView tree;
    BuildIdTree(tree);
    QCOMPARE(tree.GetNodeID(At(tree, path), piece, DelimOf(parentDelim)), id);
}

void TestQXTreeView::findPieceNode_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("piece");
    QTest::addColumn<QString>("parentDelim");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("found");
    // The search order is depth first: the ids run 3, 12, 5, 7, 4, 12, 8, 12, and the first 12
    // sits at 0.0.
    QTest::newRow("first in overall order") << "12" << 1 << ""
                                            << ""
                                            << "0.0";
    QTest::newRow("after a start node") << "12" << 1 << ""
                                        << "0.0"
                                        << "1.0";
    // The search goes on from the start node itself, not from its top-level ancestor: after 0.0.0
    // come 0.1 and 1, then the match at 1.0.
    QTest::newRow("start inside a subtree") << "12" << 1 << ""
                                            << "0.0.0"
                                            << "1.0";
    QTest::newRow("after the second") << "12" << 1 << ""
                                      << "1.0"
                                      << "2";
    // Nothing follows the last node and the search does not wrap round to the top.
    QTest::newRow("after the last") << "12" << 1 << ""
                                    << "2"
                                    << "none";
    // With parents the three twins read 12;3, 12;4 and 12, so the bare value fits the top-level
    // node alone.
    QTest::newRow("with parents only the top one") << "12" << 1 << ";"
                                                   << ""
                                                   << "2";
    QTest::newRow("path picks the parent") << "12;4" << 1 << ";"
                                           << ""
                                           << "1.0";
    QTest::newRow("full path") << "5;12;3" << 1 << ";"
                               << ""
                               << "0.0.0";
    // The whole path has to match: Deep is 5;12;3, and leaving out the root finds nothing.
    QTest::newRow("partial path is no match") << "5;12" << 1 << ";"
                                              << ""
                                              << "none";
    QTest::newRow("prefix is no match") << "1" << 1 << ""
                                        << ""
                                        << "none";
    QTest::newRow("other piece with parents") << "X;Y" << 2 << ";"
                                              << ""
                                              << "0.0";
    // No line has a piece 3, so every node has an empty id and the first one in order is returned.
    QTest::newRow("empty id of a missing piece") << "" << 3 << ""
                                                 << ""
                                                 << "0";
    QTest::newRow("absent") << "99" << 1 << ""
                            << ""
                            << "none";
}

void TestQXTreeView::findPieceNode() {
    QFETCH(QString, value);
    QFETCH(int, piece);
    QFETCH(QString, parentDelim);
    QFETCH(QString, start);
    QFETCH(QString, found);
    TQXTreeView tree;
    BuildIdTree(tree);
    QCOMPARE(PathOf(tree.FindPieceNode(value, piece, DelimOf(parentDelim), At(tree, start))), found);
}

void TestQXTreeView::nodePieceOverloads() {
    TQXTreeView tree;
    BuildIdTree(tree);
    tree.SetNodePiece(2);
    // These overloads take the piece from NodePiece, here 2, so the ids are names and not numbers.
    QCOMPARE(PathOf(tree.FindPieceNode(u"X2"_s, QChar())), u"1.0"_s);
    QCOMPARE(PathOf(tree.FindPieceNode(u"X2;W"_s, QChar(u';'))), u"1.0"_s);
    QCOMPARE(tree.GetNodeID(At(tree, u"0.0.0"_s), QChar(u';')), u"Deep;X;Y"_s);
    // A node from another tree is no start node of this one.
    TQXTreeView other;
    TQXTreeNode* foreign = other.AddNode(nullptr, u"F"_s, u"1^F"_s);
    // X does exist in this tree at 0.0, so the null result shows that a foreign start node ends
    // the search and is not treated as no start node.
    QCOMPARE(tree.FindPieceNode(u"X"_s, QChar(), foreign), nullptr);
}

// --- expanded state --------------------------------------------------------------------------

void TestQXTreeView::expandedIDsRoundTrip_data() {
    QTest::addColumn<QString>("parentDelim");
    QTest::addColumn<QStringList>("expanded");
    QTest::addColumn<QString>("idStr");
    QTest::addColumn<QStringList>("restored");
    QTest::newRow("none") << "" << QStringList{} << "" << QStringList{};
    QTest::newRow("top nodes") << "" << QStringList{u"0"_s, u"1"_s} << "3^4" << QStringList{u"0"_s, u"1"_s};
    // The caret separates nodes and the semicolon separates a node from its parents: 3 is node 0,
    // 12;3 is node 0.0 and 4 is node 1.
    QTest::newRow("nested with parents") << ";" << QStringList{u"0"_s, u"0.0"_s, u"1"_s} << "3^12;3^4"
                                         << QStringList{u"0"_s, u"0.0"_s, u"1"_s};
    // Node 0 is closed but its child 0.0 is open. The child must be saved all the same, and
    // restoring it must not open node 0.
    QTest::newRow("inner node under a collapsed one")
        << "" << QStringList{u"0.0"_s} << "12" << QStringList{u"0.0"_s};
    QTest::newRow("parents tell twins apart")
        << ";" << QStringList{u"1"_s, u"1.0"_s} << "4^12;4" << QStringList{u"1"_s, u"1.0"_s};
    // Without parent delimiters the id 12 names the first node that has it.
    QTest::newRow("without parents the first twin")
        << "" << QStringList{u"1"_s, u"1.0"_s} << "4^12" << QStringList{u"0.0"_s, u"1"_s};
}

void TestQXTreeView::expandedIDsRoundTrip() {
    QFETCH(QString, parentDelim);
    QFETCH(QStringList, expanded);
    QFETCH(QString, idStr);
    QFETCH(QStringList, restored);
    TQXTreeView saved;
    BuildIdTree(saved);
    for (const QString& path : expanded) {
        At(saved, path)->setExpanded(true);
    }
    const QString text = saved.GetExpandedIDStr(1, DelimOf(parentDelim));
    QCOMPARE(text, idStr);

    // A tree rebuilt from the same data, expanded otherwise, takes the saved state.
    TQXTreeView rebuilt;
    BuildIdTree(rebuilt);
    // Starting from a fully open tree shows that restoring also closes nodes the text does not
    // name; from a closed tree, opening alone would pass.
    rebuilt.expandAll();
    // The overload without a parent delimiter is used for the rows that have none, so both forms
    // are covered.
    if (parentDelim.isEmpty()) {
        rebuilt.SetExpandedIDStr(1, text);
    } else {
        rebuilt.SetExpandedIDStr(1, DelimOf(parentDelim), text);
    }
    QCOMPARE(ExpandedPaths(rebuilt), restored);
}

void TestQXTreeView::emptyExpandedIDStrCollapsesAll() {
    TQXTreeView tree;
    BuildIdTree(tree);
    tree.expandAll();
    // A node with an empty data line has an empty id. It needs the child added below, since a node
    // without children cannot show itself as open in a useful way.
    TQXTreeNode* blank = tree.AddNode(nullptr, u"BLANK"_s, QString());
    tree.AddNode(blank, u"UNDER"_s, u"1^UNDER"_s);
    tree.expandAll();
    QVERIFY(tree.GetExpandedIDStr(1, QChar()).contains(u"3"_s));
    // The empty text acts as a single empty id. It matches BLANK, which sits at row 3 after the
    // three nodes of BuildIdTree, and everything else closes.
    tree.SetExpandedIDStr(1, QString());
    // Only the node whose id is empty may stay open.
    QCOMPARE(ExpandedPaths(tree), QStringList{u"3"_s});

    tree.SetExpandedIDStr(1, u"999^3"_s); // unknown ids are skipped
    QCOMPARE(ExpandedPaths(tree), QStringList{u"0"_s});

    tree.DeleteNode(blank);
    // With BLANK gone no node has an empty id, so the same call now closes the whole tree, and
    // saving that state gives the empty string again.
    tree.SetExpandedIDStr(1, QString());
    QVERIFY(ExpandedPaths(tree).isEmpty());
    QCOMPARE(tree.GetExpandedIDStr(1, QChar(u';')), QString());
}

void TestQXTreeView::setExpandedIDStrKeepsTopAndSelection() {
    QWidget window;
    auto* tree = new TQXTreeView(&window);
    // The height is far too small for forty nodes, so the tree can scroll and the top row means
    // something.
    tree->setGeometry(0, 0, 200, 120);
    window.resize(200, 120);
    for (int i = 0; i < 40; ++i) {
        TQXTreeNode* n = tree->AddNode(nullptr, u"NODE "_s + QString::number(i), QString::number(i));
        tree->AddNode(n, u"CHILD"_s, QString::number(i) + u"-c"_s);
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    tree->SetExpandedIDStr(1, u"20^21^22"_s);
    QCOMPARE(ExpandedPaths(*tree), (QStringList{u"20"_s, u"21"_s, u"22"_s}));

    // The selection is placed inside node 22 and the top row at node 21, so applying the same
    // state again has to leave both where they are.
    tree->SetSelected(At(*tree, u"22.0"_s));
    tree->SetTopItem(tree->TopNode(21));
    const QString saved = tree->GetExpandedIDStr(1, QChar());
    tree->SetExpandedIDStr(1, saved);
    QCOMPARE(tree->TopItem(), tree->TopNode(21));
    QCOMPARE(tree->Selected(), At(*tree, u"22.0"_s));
    QCOMPARE(ExpandedPaths(*tree), (QStringList{u"20"_s, u"21"_s, u"22"_s}));

    // The top row inside a node that closes: its parent shows in its place, still closed.
    tree->SetTopItem(At(*tree, u"21.0"_s));
    // Confirms that the child really is the top row before its parent closes; otherwise the last
    // check could pass without testing anything.
    QCOMPARE(tree->TopItem(), At(*tree, u"21.0"_s));
    tree->SetExpandedIDStr(1, u"20^22"_s);
    QCOMPARE(ExpandedPaths(*tree), (QStringList{u"20"_s, u"22"_s}));
    QCOMPARE(tree->TopItem(), tree->TopNode(21));
}

// --- captions --------------------------------------------------------------------------------

void TestQXTreeView::shortCaptionOf_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("prev");
    QTest::addColumn<QString>("result");
    // Leading words shared with the previous text move into parentheses at the end, and the part
    // that differs comes first.
    QTest::newRow("common first word") << "ABC DEF"
                                       << "ABC XYZ"
                                       << "DEF (ABC)";
    QTest::newRow("same text") << "ABC"
                               << "ABC"
                               << "Same as above (ABC)";
    QTest::newRow("same words") << "ABC DEF"
                                << "ABC DEF"
                                << "Same as above (ABC DEF)";
    QTest::newRow("same single character") << "A"
                                           << "A"
                                           << "Same as above (A)";
    // The first three letters agree but no whole word does, so nothing is shortened: the split
    // falls on words, not on letters.
    QTest::newRow("one word differing at the end") << "ABCD"
                                                   << "ABCE"
                                                   << "ABCD";
    QTest::newRow("two common words") << "ABC DEF GHI"
                                      << "ABC DEF XYZ"
                                      << "GHI (ABC DEF)";
    QTest::newRow("names") << "SMITH JOHN"
                           << "SMITH JANE"
                           << "JOHN (SMITH)";
    // The differing part may be a single letter; both leading words are shared and move to the
    // back.
    QTest::newRow("one-letter last word differs") << "SMITH JOHN A"
                                                  << "SMITH JOHN B"
                                                  << "A (SMITH JOHN)";
    // Taking the shared "ABC " away would leave nothing to show, so the caption stays whole, blank
    // included.
    QTest::newRow("trailing blank only") << "ABC "
                                         << "ABC X"
                                         << "ABC ";
    // The previous text ends after ABC, so the blank is not shared. It stays with the remainder,
    // which is why the result starts with one.
    QTest::newRow("previous is a prefix word") << "ABC DEF"
                                               << "ABC"
                                               << " DEF (ABC)";
    QTest::newRow("nothing in common") << "XYZ"
                                       << "ABC"
                                       << "XYZ";
    QTest::newRow("empty previous") << "ABC DEF"
                                    << ""
                                    << "ABC DEF";
    QTest::newRow("empty caption") << ""
                                   << "ABC"
                                   << "";
}

void TestQXTreeView::shortCaptionOf() {
    QFETCH(QString, caption);
    QFETCH(QString, prev);
    QFETCH(QString, result);
    QCOMPARE(ShortCaptionOf(caption, prev), result);
}

void TestQXTreeView::nodeCaptions() {
    TQXTreeView tree;
    TQXTreeNode* a = tree.AddNode(nullptr, u"SMITH JANE"_s);
    TQXTreeNode* b = tree.AddNode(nullptr, u"SMITH JOHN"_s);
    TQXTreeNode* c = tree.AddNode(nullptr, u"SMITH JOHN"_s);
    QCOMPARE(c->Caption(), u"SMITH JOHN"_s); // off by default

    // Switching the option on recomputes captions for nodes that are already in the tree.
    tree.SetShortNodeCaptions(true);
    // The first node has no previous sibling to be compared with and keeps its full text.
    QCOMPARE(a->Caption(), u"SMITH JANE"_s);
    QCOMPARE(b->Caption(), u"JOHN (SMITH)"_s);
    // c is compared with the text of b and not with its shortened caption "JOHN (SMITH)";
    // otherwise the two would share no leading word.
    QCOMPARE(c->Caption(), u"Same as above (SMITH JOHN)"_s);
    // The accessible text follows the caption, so a screen reader announces what is displayed.
    QCOMPARE(c->data(0, Qt::AccessibleTextRole).toString(), c->Caption());

    // The next sibling follows a change of the text it was shortened against, and a deletion.
    b->SetText(u"JONES AL"_s);
    QCOMPARE(c->Caption(), u"SMITH JOHN"_s);
    tree.DeleteNode(b);
    // With b gone, c follows a, and SMITH JOHN after SMITH JANE shares just the first word.
    QCOMPARE(c->Caption(), u"JOHN (SMITH)"_s);
    TQXTreeNode* inserted = tree.InsertNode(nullptr, 1, u"SMITH JOHN"_s);
    QCOMPARE(inserted->Caption(), u"JOHN (SMITH)"_s);
    // The insertion before c must refresh c as well, because it now follows an equal text.
    QCOMPARE(c->Caption(), u"Same as above (SMITH JOHN)"_s);

    // The owner's rewrite comes before the shortening; children compare among themselves.
    tree.OnNodeCaptioning = [](TQXTreeNode* Sender, QString& Caption) {
        // Limited to children so that the captions of the top-level nodes checked above and below
        // stay unaffected.
        if (Sender->Level() > 0) {
            Caption = u"DR "_s + Caption;
        }
    };
    TQXTreeNode* k1 = tree.AddNode(a, u"KAY"_s);
    TQXTreeNode* k2 = tree.AddNode(a, u"KAY"_s);
    QCOMPARE(k1->Caption(), u"DR KAY"_s);
    QCOMPARE(k2->Caption(), u"DR KAY"_s); // "DR KAY" against the text "KAY": nothing shared

    tree.SetShortNodeCaptions(false);
    QCOMPARE(c->Caption(), u"SMITH JOHN"_s);
    // The handler works without shortening too, so the prefix stays when the option is switched
    // off.
    QCOMPARE(k2->Caption(), u"DR KAY"_s);
}

void TestQXTreeView::boldIsTheItemFont() {
    TQXTreeView tree;
    TQXTreeNode* node = tree.AddNode(nullptr, u"N"_s);
    QVERIFY(!node->Bold());
    node->SetBold(true);
    QVERIFY(node->Bold());
    // Checks Qt's own item font as well, since that is what the row is drawn with; a flag kept
    // elsewhere would satisfy Bold() alone.
    QVERIFY(node->font(0).bold());
    node->SetBold(false);
    QVERIFY(!node->Bold());
    QVERIFY(!node->font(0).bold());
}

// --- scrolling -------------------------------------------------------------------------------

void TestQXTreeView::ensureVisible_data() {
    QTest::addColumn<int>("scrollFirst");
    QTest::addColumn<QString>("target");
    // "partial" is not a path. Which row the bottom edge cuts depends on font and style, so the
    // test looks for it once the tree is laid out.
    QTest::newRow("just below: the partly shown row") << 0 << "partial";
    QTest::newRow("far below") << 0 << "40";
    QTest::newRow("above") << 30 << "5";
    // Node 12 starts closed, so its child has no row at all until EnsureVisible opens the parent.
    QTest::newRow("inside a collapsed node") << 0 << "12.3";
    QTest::newRow("already visible") << 0 << "1";
}

void TestQXTreeView::ensureVisible() {
    QFETCH(int, scrollFirst);
    QFETCH(QString, target);
    QWidget window;
    auto* tree = new TQXTreeView(&window);
    window.resize(200, 130);
    tree->setGeometry(0, 0, 200, 130);
    for (int i = 0; i < 60; ++i) {
        TQXTreeNode* n = tree->AddNode(nullptr, u"NODE "_s + QString::number(i));
        if (i == 12) {
            for (int k = 0; k < 5; ++k) {
                tree->AddNode(n, u"CHILD "_s + QString::number(k));
            }
        }
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Done before measuring, because the row rectangles depend on the scroll position.
    tree->SetVertScrollPos(scrollFirst);
    const int clientHeight = tree->viewport()->height();
    TQXTreeNode* node = nullptr;
    if (target == u"partial"_s) {
        for (TQXTreeNode* n : tree->AllNodes()) {
            const QRect r = tree->visualItemRect(n);
            // The row starts inside the client area and ends beyond it. The end is taken as top
            // plus height because QRect::bottom() is one less than that.
            if (r.top() < clientHeight && r.top() + r.height() > clientHeight) {
                node = n;
                break;
            }
        }
        if (!node) {
            // If the row height divides the client height evenly, no row is cut and this case
            // cannot be tested.
            QSKIP("the rows fill the client area exactly");
        }
    } else {
        node = At(*tree, target);
    }
    QVERIFY(node);
    const int before = tree->VertScrollPos();
    node->EnsureVisible();
    const QRect r = tree->visualItemRect(node);
    // Qt gives an empty rectangle for a row hidden under a closed parent, so this fails if node 12
    // was not opened.
    QVERIFY2(r.isValid(), "the row is laid out");
    QVERIFY2(r.top() >= 0 && r.top() + r.height() <= clientHeight,
             qPrintable(u"row %1..%2 in %3"_s.arg(r.top()).arg(r.bottom()).arg(clientHeight)));
    // Coming from row 30, the smallest scroll upwards that shows row 5 places it at the very top.
    if (target == u"5"_s) {
        QCOMPARE(tree->TopItem(), node);
    }
    // A row that is already fully visible must not cause any scrolling.
    if (target == u"1"_s) {
        QCOMPARE(tree->VertScrollPos(), before);
    }
    if (target == u"partial"_s) {
        QCOMPARE(tree->VertScrollPos(), before + 1); // one line is enough
    }
}

void TestQXTreeView::scrollPositions() {
    QWidget window;
    auto* tree = new TQXTreeView(&window);
    window.resize(150, 120);
    tree->setGeometry(0, 0, 150, 120);
    for (int i = 0; i < 50; ++i) {
        tree->AddNode(nullptr, u"NODE "_s + QString::number(i));
    }
    // One very long text makes the content much wider than the 150 pixel tree, which gives the
    // horizontal bar a range to move in.
    tree->AddNode(nullptr, QString(200, u'W'));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(tree->VertScrollPos(), 0);
    QCOMPARE(tree->HorzScrollPos(), 0);
    tree->SetVertScrollPos(7);
    QCOMPARE(tree->VertScrollPos(), 7);
    QCOMPARE(tree->TopItem(), tree->TopNode(7)); // lines are rows
    // A negative position is clamped to 0 and raises no error.
    tree->SetVertScrollPos(-3);
    QCOMPARE(tree->VertScrollPos(), 0);
    QCOMPARE(tree->TopItem(), tree->TopNode(0));
    // Without this, too short a range would limit the position below 25 and the next check would
    // fail for the wrong reason.
    QVERIFY(tree->horizontalScrollBar()->maximum() > 25);
    tree->SetHorzScrollPos(25);
    QCOMPARE(tree->HorzScrollPos(), 25);
    tree->SetHorzScrollPos(-1);
    QCOMPARE(tree->HorzScrollPos(), 0);
}

void TestQXTreeView::treeCaption() {
    QWidget window;
    auto* tree = new TQXTreeView(&window);
    // The label is not created with the tree; it appears with the first SetCaption.
    QVERIFY(!tree->CaptionComponent());
    QCOMPARE(tree->GetDynamicProperty(TCaptionTreeView::AccessibilityCaptionProperty), QString());
    tree->SetCaption(u"New providers"_s);
    QLabel* label = tree->CaptionComponent();
    QVERIFY(label);
    // The label is a sibling of the tree and not its child, so Qt's parent ownership ties its life
    // to the window.
    QCOMPARE(label->parentWidget(), &window);
    QVERIFY(label->isHidden());
    QCOMPARE(label->size(), QSize(0, 0));
    QCOMPARE(label->text(), u"New providers"_s);
    QCOMPARE(label->buddy(), tree);
    QCOMPARE(tree->Caption(), u"New providers"_s);
    QCOMPARE(tree->accessibleName(), u"New providers"_s);
    tree->SetCaption(u"Patients"_s);
    QCOMPARE(tree->CaptionComponent(), label); // created once
    QCOMPARE(label->text(), u"Patients"_s);
    QVERIFY(tree->SupportsDynamicProperty(1));
    QVERIFY(!tree->SupportsDynamicProperty(2));
    QCOMPARE(tree->GetDynamicProperty(1), u"Patients"_s);
    // Property 2 is unsupported, and asking for it gives an empty string, not an error.
    QCOMPARE(tree->GetDynamicProperty(2), QString());
    // QPointer turns null when its object is destroyed. The window, the label's parent, is still
    // alive at that point, so a null here proves that the tree deletes the label itself.
    QPointer<QLabel> watch = label;
    delete tree;
    QVERIFY(watch.isNull()); // the static text goes with its tree
}

// --- moving ----------------------------------------------------------------------------------

void TestQXTreeView::moveTo_data() {
    QTest::addColumn<QString>("node");
    QTest::addColumn<QString>("destination");
    // The attach mode travels through the table as an int and is cast back to TNodeAttachMode in
    // the test.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("newPath");
    // For the two child modes the destination is the new parent: Z goes behind X2, the one child
    // of node 1, and lands at 1.1.
    QTest::newRow("child of another parent") << "0.1"
                                             << "1" << int(naAddChild) << "1.1";
    QTest::newRow("first child") << "0.1"
                                 << "1" << int(naAddChildFirst) << "1.0";
    // Taking the node out first moves Z up to row 0, so the end of the same parent is row 1 and
    // not row 2.
    QTest::newRow("to the end of its own parent") << "0.0"
                                                  << "0" << int(naAddChild) << "0.1";
    QTest::newRow("before a top node") << "2"
                                       << "0" << int(naInsert) << "0";
    // naAdd uses the destination just to choose the level; node 0 goes to the end of the top
    // level, which is row 2 of three.
    QTest::newRow("last top node") << "0"
                                   << "0" << int(naAdd) << "2";
    // A node placed under its own descendant would cut the whole branch off from the root, so the
    // call leaves the tree unchanged.
    QTest::newRow("into its own descendant: refused") << "0"
                                                      << "0.0" << int(naAddChild) << "0";
    QTest::newRow("into itself: refused") << "1"
                                          << "1" << int(naAddChild) << "1";
}

void TestQXTreeView::moveTo() {
    QFETCH(QString, node);
    QFETCH(QString, destination);
    QFETCH(int, mode);
    QFETCH(QString, newPath);
    TQXTreeView tree;
    BuildIdTree(tree);
    TQXTreeNode* moving = At(tree, node);
    // Read before the move for comparison afterwards. The pointer stays in use throughout, so
    // MoveTo must relocate the same object and not make a copy.
    const QString data = moving->StringData();
    const int childCount = moving->Count();
    tree.SetSelected(moving);
    moving->MoveTo(At(tree, destination), TNodeAttachMode(mode));
    QCOMPARE(PathOf(moving), newPath);
    QCOMPARE(moving->StringData(), data);
    QCOMPARE(moving->Count(), childCount);
    QCOMPARE(tree.Selected(), moving);
    // Removing an item from a Qt model also drops it from the selection, so the move has to select
    // it again, and nothing else with it.
    QCOMPARE(tree.SelectedNodes(), QList<TQXTreeNode*>{moving});
    // The id tree has eight nodes; the count would show a branch lost or duplicated on the way.
    QCOMPARE(tree.NodeCount(), 8);
}

// --- drag and drop ---------------------------------------------------------------------------

void TestQXTreeView::draggingVetoSelectsNode() {
    TwoTrees f;
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    TQXTreeNode* first = f.left->TopNode(0);
    TQXTreeNode* second = f.left->TopNode(1);
    first->setSelected(true);
    second->setSelected(true);
    // The current node is set to a different one from the node pressed later, so the checks can
    // tell which of them the handler is given.
    f.left->setCurrentItem(first, 0, QItemSelectionModel::NoUpdate);
    QList<TQXTreeNode*> asked;
    int started = 0;
    f.left->OnDragging = [&](QObject* Sender, TQXTreeNode* Node, bool& CanDrag) {
        QVERIFY(Sender == f.left);
        QVERIFY(CanDrag);
        asked << Node;
        CanDrag = false;
    };
    f.left->OnStartDrag = [&](QObject*, TQXTreeNode*, const QMimeData*) { ++started; };

    // Press on the second (already selected) node and drag away from it.
    QWidget* vp = f.left->viewport();
    const QPoint press = f.PointOf(f.left, u"1"_s);
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, press);
    QCOMPARE(f.left->SelectedNodes(), (QList<TQXTreeNode*>{first, second})); // pressing keeps both
    // Two moves are needed: Qt's item view enters its dragging state on the first and starts the
    // drag on a later one that is farther from the press than the start distance.
    QTest::mouseMove(vp, press + QPoint(5, 5));
    QTest::mouseMove(vp, press + QPoint(40, 40));
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, press);
    // Asked exactly once, with the pressed node and not the current one.
    QCOMPARE(asked, QList<TQXTreeNode*>{second});
    QCOMPARE(started, 0);
    QCOMPARE(f.left->Selected(), second);
    // The veto also reduces the selection of two to the node that was pressed.
    QCOMPARE(f.left->SelectedNodes(), QList<TQXTreeNode*>{second});
}

void TestQXTreeView::dragStartCarriesNodeAndSelection() {
    TwoTrees f;
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    TQXTreeNode* first = f.left->TopNode(0);
    TQXTreeNode* third = f.left->TopNode(2);
    first->setSelected(true);
    third->setSelected(true);
    int asked = 0;
    // The handler leaves CanDrag as it came in, so the drag goes ahead, in contrast to the veto
    // test.
    f.left->OnDragging = [&](QObject*, TQXTreeNode*, bool&) { ++asked; };
    TQXNodeDrag carried;
    TQXTreeNode* dragNodeDuring = nullptr;
    f.left->OnStartDrag = [&](QObject* Sender, TQXTreeNode* Node, const QMimeData* Data) {
        QVERIFY(Sender == f.left);
        QCOMPARE(Node, third);
        dragNodeDuring = f.left->DragNode();
        // Decoded during the call into a variable that outlives the handler; the mime data itself
        // need not exist once the drag is over.
        QVERIFY(TQXTreeView::DecodeNodeDrag(Data, carried));
    };
    QWidget* vp = f.left->viewport();
    const QPoint press = f.PointOf(f.left, u"2"_s);
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, press);
    QTest::mouseMove(vp, press + QPoint(5, 5));
    QTest::mouseMove(vp, press + QPoint(40, 0));
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, press + QPoint(40, 0));
    QCOMPARE(asked, 1);
    QCOMPARE(dragNodeDuring, third);
    QCOMPARE(carried.Source, f.left);
    QCOMPARE(carried.Node, third);
    QCOMPARE(carried.Nodes, (QList<TQXTreeNode*>{third, first})); // dragged node first
    QCOMPARE(f.left->DragNode(), nullptr);                        // over once the drag ends
}

void TestQXTreeView::dropThroughHandlers_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("dragged");
    QTest::addColumn<QString>("dropOn");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("rightAfter");
    QTest::addColumn<QStringList>("leftAfter");
    const QStringList rightBefore{u"PROVIDER X"_s, u"PATIENT 9"_s, u"PROVIDER Y"_s};
    const QStringList leftBefore{u"PATIENT 1"_s, u"PATIENT 2"_s, u"PATIENT 3"_s, u"PATIENT 4"_s};
    // Row 1 on the left is PATIENT 2, and PATIENT 4 is selected with it. Both are appended under
    // PROVIDER Y, the last node, so they end the flat list.
    QTest::newRow("left to a provider")
        << "left"
        << "1"
        << "1" << true
        << QStringList{u"PROVIDER X"_s, u"PATIENT 9"_s, u"PROVIDER Y"_s, u"PATIENT 2"_s, u"PATIENT 4"_s}
        << QStringList{u"PATIENT 1"_s, u"PATIENT 3"_s};
    // Row 0.0 is PATIENT 9. The drop goes to its provider, so the newcomers follow it under
    // PROVIDER X and come before PROVIDER Y.
    QTest::newRow("left onto a patient: its provider")
        << "left"
        << "1"
        << "0.0" << true
        << QStringList{u"PROVIDER X"_s, u"PATIENT 9"_s, u"PATIENT 2"_s, u"PATIENT 4"_s, u"PROVIDER Y"_s}
        << QStringList{u"PATIENT 1"_s, u"PATIENT 3"_s};
    QTest::newRow("left onto empty space: refused") << "left"
                                                    << "1"
                                                    << "empty" << false << rightBefore << leftBefore;
    QTest::newRow("patient to another provider")
        << "right"
        << "0.0"
        << "1" << true << QStringList{u"PROVIDER X"_s, u"PROVIDER Y"_s, u"PATIENT 9"_s} << leftBefore;
    // Accepted although nothing changes, so the drop count is what distinguishes this row from a
    // refusal.
    QTest::newRow("patient onto its own provider") << "right"
                                                   << "0.0"
                                                   << "0" << true << rightBefore << leftBefore;
    QTest::newRow("provider node: refused") << "right"
                                            << "1"
                                            << "0" << false << rightBefore << leftBefore;
}

void TestQXTreeView::dropThroughHandlers() {
    QFETCH(QString, source);
    QFETCH(QString, dragged);
    QFETCH(QString, dropOn);
    QFETCH(bool, accepted);
    QFETCH(QStringList, rightAfter);
    QFETCH(QStringList, leftAfter);
    TwoTrees f;
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    f.InstallAssignmentRules();
    TQXTreeView* from = source == u"left"_s ? f.left : f.right;
    // The left tree drags its selection (patients 2 and 4, dragged from 2).
    if (from == f.left) {
        f.left->TopNode(3)->setSelected(true);
    }
    TQXTreeNode* node = At(*from, dragged);
    // Select adds the node to the selection and keeps PATIENT 4 selected on the left. On the right
    // it also sets the Selected() node that the drop rules consult.
    from->setCurrentItem(node, 0, QItemSelectionModel::Select);
    // The dragged node goes first and the rest of the selection follows, so it must be skipped in
    // the loop to avoid carrying it twice.
    QList<TQXTreeNode*> carried{node};
    for (TQXTreeNode* n : from->SelectedNodes()) {
        if (n != node) {
            carried << n;
        }
    }
    const std::unique_ptr<QMimeData> data = DragDataOf(*from, carried);
    QPoint pos =
        dropOn == u"empty"_s ? QPoint(20, f.right->viewport()->height() - 5) : f.PointOf(f.right, dropOn);
    // Makes sure the point near the bottom edge really lies below the last row; otherwise the
    // refusal would be tested on a node.
    QVERIFY(dropOn != u"empty"_s || !f.right->GetNodeAt(pos.x(), pos.y()));

    const DropResult r = DeliverDrop(f.right, data.get(), pos);
    QVERIFY(r.entered); // every drag of nodes enters; the point decides
    QCOMPARE(r.moveAccepted, accepted);
    QCOMPARE(r.dropAccepted, accepted);
    QCOMPARE(f.drops, accepted ? 1 : 0);
    QCOMPARE(Texts(f.right->AllNodes()), rightAfter);
    QCOMPARE(Texts(f.left->AllNodes()), leftAfter);
    QCOMPARE(f.right->CurrentDrag().Source, nullptr); // nothing lingers after the drop
}

void TestQXTreeView::foreignAndStaleDragsAreRefused_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("plain text") << "text";
    QTest::newRow("garbage in the node format") << "garbage";
    QTest::newRow("another process") << "pid";
    QTest::newRow("a tree that is gone") << "gone";
    QTest::newRow("rows out of range") << "range";
}

void TestQXTreeView::foreignAndStaleDragsAreRefused() {
    QFETCH(QString, kind);
    TwoTrees f;
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    f.InstallAssignmentRules();
    int asked = 0;
    auto rules = f.right->OnDragOver;
    f.right->OnDragOver = [&](QObject* Sender, QObject* Source, int X, int Y, TQXDragState State,
                              bool& Accept) {
        ++asked;
        // The installed rules still decide. The wrapper just counts, so a refusal can be traced to
        // the tree itself or to the handler.
        rules(Sender, Source, X, Y, State, Accept);
    };
    std::unique_ptr<QMimeData> data;
    if (kind == u"text"_s) {
        data = std::make_unique<QMimeData>();
        data->setText(u"PATIENT 1"_s);
    } else if (kind == u"garbage"_s) {
        data = std::make_unique<QMimeData>();
        // The format name is right but the content is not readable as a node drag, so the refusal
        // has to come from decoding and not from a format check.
        data->setData(TQXTreeView::NodeMimeType(), QByteArray("\x01\xff junk\n-3.x\n", 13));
    } else if (kind == u"pid"_s) {
        data = DragDataOf(*f.left, {f.left->TopNode(0)});
        QByteArray payload = data->data(TQXTreeView::NodeMimeType());
        payload.prepend('9'); // the same tree serial, another process id
        data->setData(TQXTreeView::NodeMimeType(), payload);
    } else if (kind == u"gone"_s) {
        // The tree is destroyed at the end of this branch while the mime data lives on, so by the
        // time of the drop the payload names a source that no longer exists.
        auto gone = std::make_unique<TQXTreeView>();
        gone->AddNode(nullptr, u"GONE"_s, u"1"_s);
        data = DragDataOf(*gone, {gone->TopNode(0)});
    } else {
        data = DragDataOf(*f.left, {f.left->TopNode(0)});
        QByteArray payload = data->data(TQXTreeView::NodeMimeType());
        // The single row path 0 is replaced by three that lead nowhere: row 77 does not exist, -1
        // is negative, and PATIENT 1 has no children for 0.0.0 to follow.
        payload.replace("\n0\n", "\n77.2\n-1\n0.0.0\n");
        data->setData(TQXTreeView::NodeMimeType(), payload);
    }
    const QPoint pos = f.PointOf(f.right, u"0"_s);
    const DropResult r = DeliverDrop(f.right, data.get(), pos);
    if (kind == u"range"_s) {
        // The source is real, its rows are not: the drop finds no node to carry.
        TQXNodeDrag drag;
        // Decoding succeeds because process and tree are both found; the bad paths are dropped and
        // leave an empty list and a null node.
        QVERIFY(TQXTreeView::DecodeNodeDrag(data.get(), drag));
        QCOMPARE(drag.Source, f.left);
        QCOMPARE(drag.Node, nullptr);
        QVERIFY(drag.Nodes.isEmpty());
        QCOMPARE(Texts(f.right->AllNodes()).size(), 3);
        // Such a drag may enter the tree, so the checks for a refused enter below do not apply to
        // it.
        return;
    }
    QVERIFY(!r.entered);
    // The tree turned the drag away before asking its owner, so handlers never see a source that
    // cannot be resolved.
    QCOMPARE(asked, 0);
    QCOMPARE(f.drops, 0);
    TQXNodeDrag drag;
    QVERIFY(!TQXTreeView::DecodeNodeDrag(data.get(), drag));
    QCOMPARE(drag.Source, nullptr);
}

void TestQXTreeView::mouseDrivenDrag() {
    // The drag starts from real mouse input on the source. The offscreen platform's drag
    // returns at once without a drop loop, so the data the drag carried is then delivered to
    // the target through the window system's drag events, as a drop would be.
    TwoTrees f;
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    f.InstallAssignmentRules();
    std::unique_ptr<QMimeData> carried;
    f.left->OnStartDrag = [&](QObject*, TQXTreeNode*, const QMimeData* Data) {
        carried = std::make_unique<QMimeData>();
        // Every format is copied because the original data belongs to the drag and cannot be kept
        // for the later delivery.
        for (const QString& format : Data->formats()) {
            carried->setData(format, Data->data(format));
        }
    };
    QWidget* vp = f.left->viewport();
    const QPoint press = f.PointOf(f.left, u"2"_s);
    // The click selects the node first, so the press that follows falls on a selected node and can
    // begin a drag.
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, press); // select patient 3
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, press);
    QTest::mouseMove(vp, press + QPoint(4, 4));
    QTest::mouseMove(vp, press + QPoint(60, 4));
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, press + QPoint(60, 4));
    // Stops the test if the handler never ran, as carried would then be null when it is delivered
    // below.
    QVERIFY2(carried, "the mouse drag started a drag");

    const QPoint target = f.PointOf(f.right, u"1"_s);
    const DropResult r = DeliverDrop(f.right, carried.get(), target);
    QVERIFY(r.dropAccepted);
    QCOMPARE(Texts(f.left->AllNodes()), (QStringList{u"PATIENT 1"_s, u"PATIENT 2"_s, u"PATIENT 4"_s}));
    QCOMPARE(Texts(f.right->AllNodes()),
             (QStringList{u"PROVIDER X"_s, u"PATIENT 9"_s, u"PROVIDER Y"_s, u"PATIENT 3"_s}));
    // The data line came along with the text: PATIENT 3 was created with 103.
    QCOMPARE(At(*f.right, u"1.0"_s)->StringData(), u"103"_s);
}

// Provides main() with a QApplication, which widgets need. The moc output is included below
// because the Q_OBJECT class is declared in a .cpp and not in a header.
QTEST_MAIN(TestQXTreeView)
#include "tst_qxtreeview.moc"
