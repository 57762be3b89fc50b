#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

#include <optional>

class QPushButton;

// A row of exclusive segments that share the width evenly. Unlike a button group, it may
// have no segment selected (a value none of them stands for); clicking the selected
// segment keeps it selected. Screen readers see a group of radio buttons; as with radio
// buttons, the arrow keys move to the neighbouring segment and choose it.
class SegmentedControl : public QWidget
{
    Q_OBJECT

public:
    SegmentedControl(const QStringList &titles, QWidget *parent = nullptr);

    std::optional<int> selectedIndex() const;
    // Changes the look only; segmentChosen is for the user's choices.
    void setSelectedIndex(std::optional<int> index);

    QPushButton *segment(int index) const { return m_segments.value(index); }

Q_SIGNALS:
    void segmentChosen(int index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void chooseNeighbour(int index, int direction);

    QList<QPushButton *> m_segments;
};
