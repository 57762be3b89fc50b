#include "shell/IconDragAnswer.h"

#include "platform/desktop/DragData.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using UrlList = std::optional<QList<QUrl>>;

// A drag whose URL list comes back as scripted, one answer per read, the last one repeated.
class ScriptedDrag final : public DragData
{
public:
    explicit ScriptedDrag(std::vector<UrlList> answers)
        : m_answers(std::move(answers))
    {}
    UrlList urls() const override
    {
        const size_t at = std::min(m_reads++, m_answers.size() - 1);
        return m_answers.at(at);
    }
    size_t reads() const { return m_reads; }

private:
    std::vector<UrlList> m_answers;
    mutable size_t m_reads = 0;
};

std::string answerOf(const IconDragAnswer &answer)
{
    if (answer.takesDrag())
        return answer.followsDrag() ? "take" : "take without following";
    return answer.followsDrag() ? "follow" : "-";
}

class IconDragAnswerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        QImage(4, 4, QImage::Format_RGB32).save(folder.filePath(QStringLiteral("a.png")));
        QFile text(folder.filePath(QStringLiteral("notes.txt")));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("not an image\n");
    }

    QList<QUrl> image() const
    {
        return {QUrl::fromLocalFile(folder.filePath(QStringLiteral("a.png")))};
    }
    QList<QUrl> textFile() const
    {
        return {QUrl::fromLocalFile(folder.filePath(QStringLiteral("notes.txt")))};
    }

    QTemporaryDir folder;
};

// What the icon answers on entering and after each of three moves, and how often the list
// was read. "take" highlights the icon and lets the source drop; "follow" only keeps the
// moves and the drop coming; "-" refuses.
TEST_F(IconDragAnswerTest, TakesImageDragsAndFollowsThoseWhoseListCouldNotBeReadYet)
{
    const QList<QUrl> unread; // URLs offered, but none came back
    const struct
    {
        const char *what;
        std::vector<UrlList> answers;
        std::vector<std::string> answersGiven; // on entering, then after each move
        size_t reads;
    } cases[] = {
        {"no URL list offered", {std::nullopt}, {"-", "-", "-", "-"}, 1},
        {"image files", {image()}, {"take", "take", "take", "take"}, 1},
        {"files that are no images", {textFile()}, {"-", "-", "-", "-"}, 1},
        // A source that answers only for the time of its latest move, which had moved on.
        {"a list read only on the second move",
         {unread, unread, image()},
         {"follow", "follow", "take", "take"},
         3},
        {"a list read on the first move, of no images",
         {unread, textFile()},
         {"follow", "-", "-", "-"},
         2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedDrag drag(c.answers);
        IconDragAnswer answer;
        answer.enter(drag);
        std::vector<std::string> given{answerOf(answer)};
        for (int move = 0; move < 3; ++move) {
            answer.move(drag);
            given.push_back(answerOf(answer));
        }
        EXPECT_EQ(given, c.answersGiven);
        EXPECT_EQ(drag.reads(), c.reads);
    }
}

TEST_F(IconDragAnswerTest, AListThatNeverComesIsAskedForOnlySoOftenThenRefused)
{
    ScriptedDrag drag({QList<QUrl>()});
    IconDragAnswer answer;
    answer.enter(drag);
    EXPECT_EQ(answerOf(answer), "follow");
    for (int move = 0; move < IconDragAnswer::maxRereads; ++move) {
        answer.move(drag);
        EXPECT_EQ(answerOf(answer), "follow");
    }
    for (int move = 0; move < 2 * IconDragAnswer::maxRereads; ++move) {
        answer.move(drag);
        EXPECT_EQ(answerOf(answer), "-");
    }
    EXPECT_EQ(drag.reads(), size_t(1 + IconDragAnswer::maxRereads));
}

// Each hover starts afresh: a refused drag that leaves and comes back is read again.
TEST_F(IconDragAnswerTest, EachHoverIsDecidedAfresh)
{
    ScriptedDrag drag({std::nullopt, image()});
    IconDragAnswer answer;
    answer.enter(drag);
    EXPECT_EQ(answerOf(answer), "-");
    answer.leave();
    answer.enter(drag);
    EXPECT_EQ(answerOf(answer), "take");
    answer.leave();
    EXPECT_EQ(answerOf(answer), "-");
}

} // namespace
