#include "common/ui/Accessibility.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeView>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace zevra {

namespace {

QString WithoutAccelerator(QString text) {
    text.replace(u"&&"_s, u"\x01"_s);
    text.remove(u'&');
    text.replace(u'\x01', u'&');
    return text;
}

// The text of a label that names `widget` (its buddy), as Qt's own objects take it.
QString BuddyText(const QWidget* widget) {
    const QWidget* parent = widget->parentWidget();
    if (!parent)
        return {};
    for (const QObject* sibling : parent->children()) {
        const auto* label = qobject_cast<const QLabel*>(sibling);
        if (label && label->buddy() == widget)
            return WithoutAccelerator(label->text());
    }
    return {};
}

// ---- items of lists and trees --------------------------------------------------------------------

class TItemViewAccessible;

// An object without children of its own that lives inside `owner` (a row of a view, a tab).
class TLeafAccessible : public QAccessibleInterface {
public:
    explicit TLeafAccessible(QWidget* owner) : FOwner(owner) {}
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return FOwner ? FOwner->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(FOwner.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    void setText(QAccessible::Text, const QString&) override {}

private:
    QPointer<QWidget> FOwner;
};

// One row of a list or a tree, as long as its model index lives.
class TItemAccessible : public TLeafAccessible {
public:
    TItemAccessible(QAbstractItemView* view, const QModelIndex& index, QAccessible::Role role)
        : TLeafAccessible(view), FView(view), FIndex(index), FRole(role) {}

    bool isValid() const override { return FView && FIndex.isValid(); }
    QAccessible::Role role() const override { return FRole; }

    QString text(QAccessible::Text t) const override {
        if (!isValid())
            return {};
        if (t == QAccessible::Name) {
            const QString text = FIndex.data(Qt::AccessibleTextRole).toString();
            return text.isEmpty() ? FIndex.data(Qt::DisplayRole).toString() : text;
        }
        if (t == QAccessible::Description)
            return FIndex.data(Qt::AccessibleDescriptionRole).toString();
        return {};
    }

    QRect rect() const override {
        if (!isValid())
            return {};
        const QRect r = FView->visualRect(FIndex);
        return QRect(FView->viewport()->mapToGlobal(r.topLeft()), r.size());
    }

    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const QItemSelectionModel* selection = FView->selectionModel();
        s.selectable = FView->selectionMode() != QAbstractItemView::NoSelection;
        s.multiSelectable = FView->selectionMode() == QAbstractItemView::MultiSelection ||
                            FView->selectionMode() == QAbstractItemView::ExtendedSelection;
        s.selected = selection && selection->isSelected(FIndex);
        s.focusable = true;
        // The current item has the focus only while its view has it: otherwise the reader hears
        // of a focus that is in another control or another window.
        s.focused = selection && selection->currentIndex() == FIndex && FView->hasFocus();
        s.active = s.focused;
        const auto* tree = qobject_cast<const QTreeView*>(FView.data());
        if (tree && FIndex.model()->hasChildren(FIndex)) {
            s.expandable = true;
            s.expanded = tree->isExpanded(FIndex);
            s.collapsed = !s.expanded;
        }
        const QRect visible = FView->viewport()->rect();
        if (!visible.intersects(FView->visualRect(FIndex)) || !FView->isVisible())
            s.invisible = true;
        s.offscreen = s.invisible;
        return s;
    }

    const QPersistentModelIndex& Index() const { return FIndex; }

private:
    QPointer<QAbstractItemView> FView;
    QPersistentModelIndex FIndex;
    QAccessible::Role FRole;
};

// A list or a tree: its rows in sight order are its children (the rows under collapsed nodes are
// not), each one object for as long as its row exists.
class TItemViewAccessible : public QAccessibleWidget {
public:
    TItemViewAccessible(QAbstractItemView* view, QAccessible::Role role)
        : QAccessibleWidget(view, role), FTree(qobject_cast<QTreeView*>(view) != nullptr) {}
    ~TItemViewAccessible() override { Forget(); }

    QAbstractItemView* View() const { return static_cast<QAbstractItemView*>(widget()); }

    QString text(QAccessible::Text t) const override {
        QString text = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && text.isEmpty())
            text = BuddyText(widget());
        return text;
    }

    int childCount() const override { return int(Rows().size()); }

    QAccessibleInterface* child(int index) const override {
        const std::vector<QPersistentModelIndex>& rows = Rows();
        if (index < 0 || index >= int(rows.size()))
            return nullptr;
        const QPersistentModelIndex& row = rows.at(std::size_t(index));
        if (const auto found = FItems.constFind(row); found != FItems.constEnd())
            if (QAccessibleInterface* item = QAccessible::accessibleInterface(*found))
                return item;
        auto* item = new TItemAccessible(View(), row, FTree ? QAccessible::TreeItem : QAccessible::ListItem);
        FItems.insert(row, QAccessible::registerAccessibleInterface(item));
        return item;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* item = dynamic_cast<const TItemAccessible*>(child);
        if (!item)
            return -1;
        const std::vector<QPersistentModelIndex>& rows = Rows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i] == item->Index())
                return int(i);
        return -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint at = View()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = View()->indexAt(at);
        const int row = IndexOfRow(index);
        return row >= 0 ? child(row) : nullptr;
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        // With the focus, the current item is the one focused object; the view only without one.
        const QModelIndex current = View()->currentIndex();
        s.focused = QApplication::focusWidget() == View() && IndexOfRow(current) < 0;
        const auto mode = View()->selectionMode();
        s.multiSelectable =
            mode == QAbstractItemView::MultiSelection || mode == QAbstractItemView::ExtendedSelection;
        return s;
    }

    // The child number of the row at `index` (-1 when it is not in sight).
    int IndexOfRow(const QModelIndex& index) const {
        if (!index.isValid())
            return -1;
        const QModelIndex first = index.siblingAtColumn(0);
        const std::vector<QPersistentModelIndex>& rows = Rows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i] == first)
                return int(i);
        return -1;
    }

    // The rows changed shape: read them again on next need, and let go of items whose rows went.
    void RowsChanged() {
        FRowsKnown = false;
        for (auto it = FItems.begin(); it != FItems.end();) {
            if (!it.key().isValid()) {
                QAccessible::deleteAccessibleInterface(it.value());
                it = FItems.erase(it);
            } else {
                ++it;
            }
        }
    }

private:
    const std::vector<QPersistentModelIndex>& Rows() const {
        if (FRowsKnown)
            return FRows;
        FRows.clear();
        const QAbstractItemModel* model = View()->model();
        if (model) {
            const auto* tree = qobject_cast<const QTreeView*>(View());
            // Depth first, children only under expanded nodes; a list's rows as they are.
            std::vector<QModelIndex> pending;
            const QModelIndex root = View()->rootIndex();
            for (int r = model->rowCount(root) - 1; r >= 0; --r)
                pending.push_back(model->index(r, 0, root));
            while (!pending.empty()) {
                const QModelIndex index = pending.back();
                pending.pop_back();
                FRows.emplace_back(index);
                if (tree && tree->isExpanded(index))
                    for (int r = model->rowCount(index) - 1; r >= 0; --r)
                        pending.push_back(model->index(r, 0, index));
            }
        }
        FRowsKnown = true;
        return FRows;
    }

    void Forget() {
        for (const QAccessible::Id id : std::as_const(FItems))
            QAccessible::deleteAccessibleInterface(id);
        FItems.clear();
    }

    bool FTree;
    mutable bool FRowsKnown = false;
    mutable std::vector<QPersistentModelIndex> FRows;
    mutable QHash<QPersistentModelIndex, QAccessible::Id> FItems;
};

// Keeps a view's accessible object up to date with its rows.
void FollowRows(QAbstractItemView* view) {
    auto changed = [view] {
        if (!QAccessible::isActive())
            return;
        if (auto* iface = dynamic_cast<TItemViewAccessible*>(QAccessible::queryAccessibleInterface(view)))
            iface->RowsChanged();
    };
    auto follow = [view, changed](QAbstractItemModel* model) {
        if (!model)
            return;
        QObject::connect(model, &QAbstractItemModel::rowsInserted, view, changed);
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, view, changed);
        QObject::connect(model, &QAbstractItemModel::rowsMoved, view, changed);
        QObject::connect(model, &QAbstractItemModel::modelReset, view, changed);
        QObject::connect(model, &QAbstractItemModel::layoutChanged, view, changed);
    };
    follow(view->model());
    if (auto* tree = qobject_cast<QTreeView*>(view)) {
        QObject::connect(tree, &QTreeView::expanded, view, changed);
        QObject::connect(tree, &QTreeView::collapsed, view, changed);
    }
}

// ---- tabs ----------------------------------------------------------------------------------------

class TTabAccessible : public TLeafAccessible {
public:
    TTabAccessible(QTabBar* bar, int index) : TLeafAccessible(bar), FBar(bar), FIndex(index) {}

    bool isValid() const override { return FBar && FIndex < FBar->count(); }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QString text(QAccessible::Text t) const override {
        if (!isValid())
            return {};
        if (t == QAccessible::Name)
            return WithoutAccelerator(FBar->tabText(FIndex));
        if (t == QAccessible::Description)
            return FBar->tabToolTip(FIndex);
        return {};
    }
    QRect rect() const override {
        if (!isValid())
            return {};
        const QRect r = FBar->tabRect(FIndex);
        return QRect(FBar->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.focusable = true;
        s.selected = FBar->currentIndex() == FIndex;
        s.focused = s.selected && FBar->hasFocus();
        s.disabled = !FBar->isTabEnabled(FIndex);
        s.invisible = !FBar->isVisible() || !FBar->isTabVisible(FIndex);
        return s;
    }
    int Index() const { return FIndex; }

private:
    QPointer<QTabBar> FBar;
    int FIndex;
};

class TTabBarAccessible : public QAccessibleWidget {
public:
    explicit TTabBarAccessible(QTabBar* bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}
    ~TTabBarAccessible() override {
        for (const QAccessible::Id id : std::as_const(FTabs))
            QAccessible::deleteAccessibleInterface(id);
    }
    QTabBar* Bar() const { return static_cast<QTabBar*>(widget()); }
    int childCount() const override { return Bar()->count(); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= Bar()->count())
            return nullptr;
        if (const auto found = FTabs.constFind(index); found != FTabs.constEnd())
            if (QAccessibleInterface* tab = QAccessible::accessibleInterface(*found))
                return tab;
        auto* tab = new TTabAccessible(Bar(), index);
        FTabs.insert(index, QAccessible::registerAccessibleInterface(tab));
        return tab;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* tab = dynamic_cast<const TTabAccessible*>(child);
        return tab ? tab->Index() : -1;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && Bar()->currentIndex() >= 0)
            return WithoutAccelerator(Bar()->tabText(Bar()->currentIndex()));
        return QAccessibleWidget::text(t);
    }

private:
    mutable QHash<int, QAccessible::Id> FTabs;
};

// A control that hands its focus to a child (a tab widget to its tab bar): only the child says it
// has the focus, and the control itself is not a stop of its own.
class TFocusPassingAccessible : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.focused = QApplication::focusWidget() == widget();
        s.focusable = false;
        return s;
    }
};

bool IsOwnItemView(QObject* object) {
    // Tables and headers keep Qt's own objects (their cells are not rows of one text).
    auto* view = qobject_cast<QAbstractItemView*>(object);
    if (!view)
        return false;
    return qobject_cast<QListView*>(view) || qobject_cast<QTreeView*>(view);
}

QAccessibleInterface* AccessibleFactory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    // Only the most derived class name decides, so nothing else's factory runs first.
    if (className != QString::fromLatin1(object->metaObject()->className()))
        return nullptr;
    if (IsOwnItemView(object)) {
        auto* view = static_cast<QAbstractItemView*>(object);
        FollowRows(view);
        return new TItemViewAccessible(view, qobject_cast<QTreeView*>(view) ? QAccessible::Tree
                                                                            : QAccessible::List);
    }
    if (auto* bar = qobject_cast<QTabBar*>(object))
        return new TTabBarAccessible(bar);
    if (auto* tabs = qobject_cast<QTabWidget*>(object))
        return new TFocusPassingAccessible(tabs, QAccessible::Client);
    // The viewport of a scroll area, a message box's button row and the program's own compound
    // controls (a combo box of an edit and a list) pass their focus on too.
    auto* widget = static_cast<QWidget*>(object);
    if (widget->focusProxy()) {
        if (qobject_cast<QDialogButtonBox*>(object))
            return new TFocusPassingAccessible(widget, QAccessible::Grouping);
        if (object->metaObject() == &QWidget::staticMetaObject || !className.startsWith(u'Q'))
            return new TFocusPassingAccessible(widget, QAccessible::Client);
    }
    return nullptr;
}

// ---- the focus frame -----------------------------------------------------------------------------

// Draws the keyboard focus as a two-pixel frame in the highlight colour: around the focused
// control's own focus rectangle (buttons, check boxes, tabs) and around every framed control
// (edits, lists, trees, memos) that has the focus, empty or not.
class TFocusFrameStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_FrameFocusRect) {
            // On a selected item the frame takes the selected text's colour, to stand out.
            const auto* focus = qstyleoption_cast<const QStyleOptionFocusRect*>(option);
            const bool onHighlight =
                focus && focus->backgroundColor == option->palette.color(QPalette::Highlight);
            DrawFrame(option->rect, option->palette, painter,
                      onHighlight ? QPalette::HighlightedText : QPalette::Highlight);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if ((element == PE_FrameLineEdit || element == PE_PanelLineEdit) &&
            (option->state & State_HasFocus) &&
            !(widget && qobject_cast<const QAbstractSpinBox*>(widget->parentWidget())))
            DrawFrame(option->rect, option->palette, painter);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        QProxyStyle::drawControl(element, option, painter, widget);
        // A button's focus: the style draws it only after a key moved the focus, if at all.
        if (element == CE_PushButton && (option->state & State_HasFocus))
            DrawFrame(option->rect, option->palette, painter);
        if (element == CE_ShapedFrame && widget && widget->hasFocus() &&
            qobject_cast<const QAbstractScrollArea*>(widget))
            DrawFrame(option->rect, option->palette, painter);
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        const int value = QProxyStyle::pixelMetric(metric, option, widget);
        // Room for the whole two-pixel focus frame around lists, trees and memos; a one-pixel
        // frame also vanishes on a side when the screen scales by a fraction.
        if (metric == PM_DefaultFrameWidth && qobject_cast<const QAbstractScrollArea*>(widget))
            return qMax(value, 2);
        return value;
    }

private:
    static void DrawFrame(const QRect& rect, const QPalette& palette, QPainter* painter,
                          QPalette::ColorRole role = QPalette::Highlight) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        QPen pen(palette.color(QPalette::Active, role), 2);
        pen.setJoinStyle(Qt::MiterJoin);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRectF(rect).adjusted(1, 1, -1, -1));
        painter->restore();
    }
};

// ---- Shift+F10 -----------------------------------------------------------------------------------

class TContextMenuKey : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_F10 || key->modifiers() != Qt::ShiftModifier)
            return false;
        QWidget* focus = QApplication::focusWidget();
        if (!focus || watched != focus)
            return false;
        // Where the Menu key opens it: the current item of a view, else the control's middle.
        QWidget* target = focus;
        QPoint at = focus->rect().center();
        if (auto* view = qobject_cast<QAbstractItemView*>(focus)) {
            target = view->viewport();
            const QRect current = view->visualRect(view->currentIndex());
            at = current.isValid() ? current.center() : target->rect().center();
        }
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, target->mapToGlobal(at), key->modifiers());
        QApplication::sendEvent(target, &menu);
        return true;
    }
};

// ---- the focus back from a closed dialog ---------------------------------------------------------

// A modal window remembers the window that was active when it came up; once it has gone and no
// window is active (no window manager gave the activation back, or it gave it to nothing), that
// window is activated again, so the keyboard lands where it left.
class TFocusReturn : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show && event->type() != QEvent::Hide)
            return false;
        auto* window = qobject_cast<QWidget*>(watched);
        if (!window || !window->isWindow() || !window->isModal())
            return false;
        if (event->type() == QEvent::Show) {
            QWidget* active = QApplication::activeWindow();
            if (active && active != window)
                FOpener.insert(window, active);
            return false;
        }
        const QPointer<QWidget> opener = FOpener.take(window);
        if (opener)
            QMetaObject::invokeMethod(
                this,
                [opener] {
                    if (opener && opener->isVisible() && !QApplication::activeWindow() &&
                        !QApplication::activeModalWidget())
                        opener->activateWindow();
                },
                Qt::QueuedConnection);
        return false;
    }

private:
    QHash<QObject*, QPointer<QWidget>> FOpener;
};

} // namespace

void InstallAccessibilitySupport() {
    static bool installed = false;
    if (installed || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    installed = true;
    QAccessible::installFactory(&AccessibleFactory);
    QApplication::setStyle(new TFocusFrameStyle(QApplication::style()->name()));
    qApp->installEventFilter(new TContextMenuKey(qApp));
    qApp->installEventFilter(new TFocusReturn(qApp));
}

QWidget* NameForScreenReader(QWidget* widget, const QString& name) {
    widget->setAccessibleName(name);
    return widget;
}

void NotifyCurrentItem(QAbstractItemView* view, const QModelIndex& index) {
    if (!QAccessible::isActive() || !index.isValid() || !view->hasFocus())
        return;
    auto* iface = dynamic_cast<TItemViewAccessible*>(QAccessible::queryAccessibleInterface(view));
    if (!iface)
        return;
    const int row = iface->IndexOfRow(index);
    if (row < 0)
        return;
    QAccessibleEvent event(view, QAccessible::Focus);
    event.setChild(row);
    QAccessible::updateAccessibility(&event);
}

void NotifySelectionChanged(QAbstractItemView* view) {
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent event(view, QAccessible::SelectionWithin);
    QAccessible::updateAccessibility(&event);
}

void AnnounceToScreenReader(QWidget* source, const QString& text) {
    if (!QAccessible::isActive())
        return;
    source->setAccessibleDescription(text);
    QAccessibleEvent changed(source, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
    QAccessibleEvent alert(source, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

} // namespace zevra
