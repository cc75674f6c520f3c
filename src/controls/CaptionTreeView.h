#pragma once

// A tree widget with a caption for screen readers: the caption is the tree's own accessible
// text and also sits in a hidden, zero-size static text beside the tree (the label a reader
// announces when the tree takes the focus).

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QTreeWidget>

namespace zevra {

class TCaptionTreeView : public QTreeWidget {
    Q_OBJECT
public:
    // The dynamic property that carries the accessible caption.
    static constexpr int AccessibilityCaptionProperty = 1;

    explicit TCaptionTreeView(QWidget* parent = nullptr);
    ~TCaptionTreeView() override;

    QString Caption() const { return FCaptionText; }
    // The first assignment creates the hidden static text (on the tree's parent, in front).
    void SetCaption(const QString& value);
    // The hidden static text; nullptr until a caption was assigned.
    QLabel* CaptionComponent() const { return FCaptionComponent.data(); }

    bool SupportsDynamicProperty(int PropertyID) const;
    QString GetDynamicProperty(int PropertyID) const;

protected:
    // Marks the current item while the tree has the focus (see ItemFocus.h).
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;

private:
    QPointer<QLabel> FCaptionComponent;
    QString FCaptionText;
};

} // namespace zevra
