// Keyboard users see where they are: the list box, the tree view, the line memo and the combo
// box's list mark the item the keys act on while they have the focus, and only then, under any
// style (the mark is the controls' own).

#include "controls/QXComboBox.h"
#include "controls/QXComboEdit.h"
#include "controls/QXLineMemo.h"
#include "controls/QXListBox.h"
#include "controls/QXTreeNode.h"
#include "controls/QXTreeView.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <functional>
#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace zevra;

namespace {

// The mark takes the text colour of the item's background: Text, or HighlightedText on a
// selected item; neither is used for anything else at an item's left edge.
const QColor TextColor(200, 0, 0);
const QColor HighlightedTextColor(0, 200, 0);

// One control in a window beside a line edit that can take the focus away.
struct Rig {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QLineEdit* other = new QLineEdit(window.get());
    QAbstractItemView* view = nullptr; // the view whose rows are drawn
    QWidget* focusTarget = nullptr;    // what takes the keyboard focus
    std::function<void()> focusSecondRow;

    void Place(QWidget* control) {
        QPalette palette = control->palette();
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            palette.setColor(group, QPalette::Text, TextColor);
            palette.setColor(group, QPalette::HighlightedText, HighlightedTextColor);
            palette.setColor(group, QPalette::Base, Qt::white);
            palette.setColor(group, QPalette::Highlight, Qt::blue);
        }
        control->setPalette(palette);
        view->setPalette(palette);
        control->setGeometry(10, 10, 250, 160);
        other->setGeometry(10, 200, 100, 24);
        window->resize(300, 240);
        window->show();
    }

    // Whether the left edge of `row` shows the mark's colour in the view as drawn now.
    bool Marked(int row) const {
        view->viewport()->repaint();
        const QImage image = view->viewport()->grab().toImage();
        const QRect rect = view->visualRect(view->model()->index(row, 0));
        const QColor edge = image.pixelColor(rect.left(), rect.center().y());
        return edge == TextColor || edge == HighlightedTextColor;
    }
};

enum Control { ListBox, TreeView, LineMemo, ComboList };

std::unique_ptr<Rig> MakeRig(Control control) {
    auto rig = std::make_unique<Rig>();
    switch (control) {
    case ListBox: {
        auto* list = new TQXListBox(rig->window.get());
        list->Items().AddStrings({u"ONE"_s, u"TWO"_s, u"THREE"_s});
        rig->view = list;
        rig->focusTarget = list;
        rig->focusSecondRow = [list] { list->SetFocusIndex(1); };
        rig->Place(list);
        break;
    }
    case TreeView: {
        auto* tree = new TQXTreeView(rig->window.get());
        tree->AddNode(nullptr, u"ONE"_s);
        TQXTreeNode* two = tree->AddNode(nullptr, u"TWO"_s);
        tree->AddNode(nullptr, u"THREE"_s);
        rig->view = tree;
        rig->focusTarget = tree;
        rig->focusSecondRow = [tree, two] { tree->setCurrentItem(two); };
        rig->Place(tree);
        break;
    }
    case LineMemo: {
        auto* memo = new QXLineMemo(rig->window.get());
        memo->setPlainText(u"ONE\nTWO\nTHREE"_s);
        rig->view = memo;
        rig->focusTarget = memo;
        rig->focusSecondRow = [memo] { memo->setCurrentIndex(memo->model()->index(1, 0)); };
        rig->Place(memo);
        break;
    }
    case ComboList: {
        auto* combo = new TQXComboBox(rig->window.get());
        combo->SetStyle(qxcsSimple);
        combo->Items().AddStrings({u"ONE"_s, u"TWO"_s, u"THREE"_s});
        rig->view = combo->ListBox();
        rig->focusTarget = combo->EditBox();
        rig->focusSecondRow = [combo] { combo->ListBox()->SetFocusIndex(1); };
        rig->Place(combo);
        break;
    }
    }
    return rig;
}

} // namespace

class TestItemFocus : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void focusedItemIsMarked_data();
    void focusedItemIsMarked();
};

void TestItemFocus::focusedItemIsMarked_data() {
    QTest::addColumn<int>("control");
    QTest::newRow("list box") << int(ListBox);
    QTest::newRow("tree view") << int(TreeView);
    QTest::newRow("line memo") << int(LineMemo);
    QTest::newRow("combo box's list") << int(ComboList);
}

void TestItemFocus::focusedItemIsMarked() {
    QFETCH(int, control);
    const std::unique_ptr<Rig> rig = MakeRig(Control(control));
    QVERIFY(QTest::qWaitForWindowActive(rig->window.get()));
    // Focus given by a click or by the program, not by Tab: the styles would draw nothing.
    rig->focusTarget->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(rig->focusTarget->hasFocus());
    rig->focusSecondRow();
    QVERIFY(rig->Marked(1));
    QVERIFY(!rig->Marked(0));
    QVERIFY(!rig->Marked(2));

    // Without the focus no item is marked.
    rig->other->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(rig->other->hasFocus());
    QVERIFY(!rig->Marked(1));
}

QTEST_MAIN(TestItemFocus)
#include "tst_itemfocus.moc"
