#pragma once

// Whether a window's texts fit their controls: every label, button, check box, edit, combo
// box, group box title and list row shows its whole text, every framed list keeps its whole
// frame, and (for a window at its minimum size) no control overlaps a sibling. Each finding
// names the control and the widths.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTreeView>
#include <QWidget>
#include <QtMath>

namespace zevra::testing {

// Text made 1.5 times larger (or `factor` times) in `window`, as a larger font setting makes it:
// every font given in its own size grows, and what inherits grows with it. Layouts follow.
inline void ScaleFonts(QWidget* window, qreal factor) {
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    QList<std::pair<QWidget*, QFont>> scaled;
    for (QWidget* w : widgets) {
        QFont font = w->font();
        if (w != window && !(font.resolveMask() & QFont::SizeResolved))
            continue;
        if (font.pointSizeF() > 0)
            font.setPointSizeF(font.pointSizeF() * factor);
        else
            font.setPixelSize(qRound(font.pixelSize() * factor));
        scaled.append({w, font});
    }
    for (auto& [w, font] : scaled)
        w->setFont(font);
    QApplication::processEvents();
    if (window->layout())
        window->layout()->activate();
    // The window grows as it would have been shown at this font: a window one can resize
    // scales its size with its font (as the dialogs that follow the application's font do),
    // and any window is at least as large as its layout needs, wrapped labels included.
    QSize size = window->size();
    if (window->minimumSize() != window->maximumSize())
        size = (QSizeF(size) * factor).toSize();
    size = size.expandedTo(window->minimumSizeHint()).expandedTo(window->minimumSize());
    if (QLayout* layout = window->layout(); layout && layout->hasHeightForWidth())
        size.setHeight(qMax(size.height(), layout->totalHeightForWidth(size.width())));
    window->resize(size.boundedTo(window->maximumSize()));
    QApplication::processEvents();
}

namespace fit_detail {

inline QString Name(const QWidget* w) {
    QString name = w->objectName();
    for (const QWidget* p = w->parentWidget(); p && name.isEmpty(); p = p->parentWidget())
        if (!p->objectName().isEmpty())
            name = p->objectName() + u'/' + QString::fromLatin1(w->metaObject()->className());
    return name.isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : name;
}

// The parts of Qt's compound controls are checked as the whole control.
inline bool IsPartOfCompound(const QWidget* w, const QWidget* window) {
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        if (qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractSpinBox*>(p) ||
            qobject_cast<const QAbstractItemView*>(p))
            return true;
    return false;
}

inline QString Finding(const QWidget* w, const QString& what, int need, int have) {
    return QStringLiteral("%1: %2 needs %3, has %4").arg(Name(w), what).arg(need).arg(have);
}

inline void CheckRows(const QAbstractItemView* view, QStringList& findings) {
    const QAbstractItemModel* model = view->model();
    if (!model)
        return;
    const int viewportWidth = view->viewport()->width();
    const auto* tree = qobject_cast<const QTreeView*>(view);
    QList<QModelIndex> pending;
    for (int r = 0; r < model->rowCount() && r < 300; ++r)
        pending << model->index(r, 0);
    int checked = 0;
    while (!pending.isEmpty() && checked < 600) {
        const QModelIndex first = pending.takeFirst();
        ++checked;
        const int columns = tree ? model->columnCount(first.parent()) : 1;
        for (int c = 0; c < columns; ++c) {
            const QModelIndex index = first.siblingAtColumn(c);
            if (tree && tree->isColumnHidden(c))
                continue;
            const QString text = index.data(Qt::DisplayRole).toString();
            if (text.isEmpty())
                continue;
            const QRect rect = view->visualRect(index);
            if (rect.isEmpty())
                continue;
            const QSize need =
                view->itemDelegateForIndex(index)
                    ? view->sizeHintForIndex(index)
                    : QSize(view->fontMetrics().horizontalAdvance(text), view->fontMetrics().height());
            // A whole row is in sight: scrolling sideways to read it counts as clipped.
            const int have = qMin(rect.right(), viewportWidth - 1) - rect.left() + 1;
            if (need.width() > have)
                findings << Finding(view, QStringLiteral("row \"%1\" width").arg(text), need.width(), have);
            if (view->fontMetrics().height() > rect.height())
                findings << Finding(view, QStringLiteral("row \"%1\" height").arg(text),
                                    view->fontMetrics().height(), rect.height());
        }
        if (tree && tree->isExpanded(first))
            for (int r = 0; r < model->rowCount(first); ++r)
                pending << model->index(r, 0, first);
    }
}

inline void CheckButton(QAbstractButton* button, QStringList& findings) {
    if (button->text().isEmpty())
        return;
    const QFontMetrics fm(button->font());
    QString text = button->text();
    text.remove(u'&');
    const int textWidth = fm.horizontalAdvance(text);
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    QStyle* style = button->style();
    QRect contents;
    if (qobject_cast<QCheckBox*>(button))
        contents = style->subElementRect(QStyle::SE_CheckBoxContents, &option, button);
    else if (qobject_cast<QRadioButton*>(button))
        contents = style->subElementRect(QStyle::SE_RadioButtonContents, &option, button);
    else if (qobject_cast<QPushButton*>(button))
        contents = style->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    else
        contents = button->contentsRect();
    if (textWidth > contents.width())
        findings << Finding(button, QStringLiteral("text \"%1\" width").arg(text), textWidth,
                            contents.width());
    if (fm.height() > contents.height())
        findings << Finding(button, QStringLiteral("text \"%1\" height").arg(text), fm.height(),
                            contents.height());
}

inline void CheckLabel(QLabel* label, QStringList& findings) {
    if (label->text().isEmpty())
        return;
    if (label->wordWrap()) {
        const int need = label->heightForWidth(label->width());
        if (need > label->height())
            findings << Finding(label, QStringLiteral("wrapped \"%1\" height").arg(label->text().left(40)),
                                need, label->height());
        return;
    }
    const QSize need = label->minimumSizeHint();
    if (need.width() > label->width())
        findings << Finding(label, QStringLiteral("text \"%1\" width").arg(label->text()), need.width(),
                            label->width());
    if (label->fontMetrics().height() > label->contentsRect().height())
        findings << Finding(label, QStringLiteral("text \"%1\" height").arg(label->text()),
                            label->fontMetrics().height(), label->contentsRect().height());
}

inline void CheckEdit(QLineEdit* edit, QStringList& findings) {
    const QFontMetrics fm(edit->font());
    const QMargins margins = edit->textMargins();
    const int frame =
        edit->hasFrame() ? 2 * edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit) : 0;
    // Qt's line edit keeps two pixels on each side of its text.
    const int have = edit->width() - frame - margins.left() - margins.right() - 4;
    const int need = fm.horizontalAdvance(edit->displayText());
    if (need > have)
        findings << Finding(edit, QStringLiteral("text \"%1\" width").arg(edit->displayText()), need, have);
    const int needHeight = fm.height() + frame;
    if (needHeight > edit->height())
        findings << Finding(edit, QStringLiteral("height"), needHeight, edit->height());
}

inline void CheckCombo(QComboBox* combo, QStringList& findings) {
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.currentText = combo->currentText();
    const QRect field =
        combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    const QFontMetrics fm(combo->font());
    const int need = fm.horizontalAdvance(combo->currentText()) + (combo->isEditable() ? 4 : 0);
    if (need > field.width())
        findings << Finding(combo, QStringLiteral("text \"%1\" width").arg(combo->currentText()), need,
                            field.width());
    if (fm.height() > field.height())
        findings << Finding(combo, QStringLiteral("height"), fm.height(), field.height());
}

} // namespace fit_detail

// Every control of `window` (shown) whose text does not fit it.
inline QStringList ClippedTexts(QWidget* window) {
    using namespace fit_detail;
    QStringList findings;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || w->isWindow() || IsPartOfCompound(w, window))
            continue;
        if (auto* label = qobject_cast<QLabel*>(w))
            CheckLabel(label, findings);
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            CheckButton(button, findings);
        else if (auto* edit = qobject_cast<QLineEdit*>(w))
            CheckEdit(edit, findings);
        else if (auto* combo = qobject_cast<QComboBox*>(w))
            CheckCombo(combo, findings);
        else if (auto* view = qobject_cast<QAbstractItemView*>(w))
            CheckRows(view, findings);
        else if (auto* group = qobject_cast<QGroupBox*>(w); group && !group->title().isEmpty()) {
            QString title = group->title();
            title.remove(u'&');
            const int need =
                group->fontMetrics().horizontalAdvance(title) + 2 * group->fontMetrics().averageCharWidth();
            if (need > group->width())
                findings << Finding(group, QStringLiteral("title \"%1\" width").arg(title), need,
                                    group->width());
        }
    }
    return findings;
}

namespace fit_detail {

inline bool SameShade(QRgb a, QRgb b) {
    return qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b)) <= 48;
}

// Whether the line that starts at `from` (the left or top border's outermost pixel) shows again
// within `reach` pixels of the opposite side, walking inwards from `to`.
inline bool BorderDrawn(const QImage& image, QPoint from, QPoint to, QPoint inwards, int reach) {
    const QRgb border = image.pixel(from);
    for (int i = 0; i < reach; ++i) {
        const QPoint at = to + i * inwards;
        if (image.rect().contains(at) && SameShade(image.pixel(at), border))
            return true;
    }
    return false;
}

} // namespace fit_detail

// Every framed list, tree or memo of `window` (shown) whose right or bottom border is not drawn
// as its left or top one is, in the picture the screen shows (at the screen's scale).
inline QStringList LostFrameBorders(QWidget* window) {
    using namespace fit_detail;
    QStringList findings;
    for (auto* area : window->findChildren<QAbstractScrollArea*>()) {
        if (!area->isVisibleTo(window) || area->frameShape() == QFrame::NoFrame || area->frameWidth() == 0 ||
            IsPartOfCompound(area, window) || area->width() < 8 || area->height() < 8)
            continue;
        const QImage image = area->grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        // A line a device pixel or two inside the edge still shows; one that has gone does not.
        const int reach = qCeil(ratio) + 1;
        const QPoint middle(image.width() / 2, image.height() / 2);
        const QPoint right(image.width() - 1, middle.y());
        const QPoint bottom(middle.x(), image.height() - 1);
        if (!BorderDrawn(image, QPoint(0, middle.y()), right, QPoint(-1, 0), reach))
            findings << QStringLiteral("%1: right border not drawn at scale %2").arg(Name(area)).arg(ratio);
        if (!BorderDrawn(image, QPoint(middle.x(), 0), bottom, QPoint(0, -1), reach))
            findings << QStringLiteral("%1: bottom border not drawn at scale %2").arg(Name(area)).arg(ratio);
    }
    return findings;
}

// Every pair of visible sibling controls of `window` that overlap.
inline QStringList OverlappingSiblings(QWidget* window) {
    using namespace fit_detail;
    QStringList findings;
    QList<QWidget*> parents = window->findChildren<QWidget*>();
    parents.prepend(window);
    for (QWidget* parent : parents) {
        if (!parent->isVisibleTo(window) && parent != window)
            continue;
        if (qobject_cast<QAbstractItemView*>(parent) || qobject_cast<QComboBox*>(parent) ||
            qobject_cast<QAbstractSpinBox*>(parent) || qobject_cast<QTabWidget*>(parent) ||
            qobject_cast<QStackedWidget*>(parent) || IsPartOfCompound(parent, window))
            continue;
        QList<QWidget*> children;
        for (QObject* o : parent->children())
            if (auto* c = qobject_cast<QWidget*>(o); c && !c->isWindow() && c->isVisibleTo(window) &&
                                                     !qobject_cast<QScrollBar*>(c) &&
                                                     !c->objectName().startsWith(QLatin1String("qt_")))
                children << c;
        for (int i = 0; i < children.size(); ++i)
            for (int j = i + 1; j < children.size(); ++j)
                if (children.at(i)->geometry().intersects(children.at(j)->geometry()))
                    findings
                        << QStringLiteral("%1 overlaps %2").arg(Name(children.at(i)), Name(children.at(j)));
    }
    return findings;
}

} // namespace zevra::testing
