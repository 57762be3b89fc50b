#pragma once

#include <QList>
#include <QUrl>
#include <QWidget>

#include <functional>

class ConversionStatus;

// The drop shelf's content: a drop zone bound to the job status, 8 px inside a rounded
// backdrop 240 px wide. Translucent where a compositor draws it, else opaque and cut to
// its rounded shape.
class DropShelfView : public QWidget
{
    Q_OBJECT

public:
    using DropHandler = std::function<void(const QList<QUrl> &)>;

    static constexpr int width = 240;
    static constexpr int margin = 8;
    static constexpr qreal cornerRadius = 14;

    DropShelfView(const ConversionStatus &status, DropHandler onDrop, QWidget *parent = nullptr);

    void setTranslucent(bool translucent);
    bool isTranslucent() const { return m_translucent; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateShape();

    bool m_translucent = false;
};
