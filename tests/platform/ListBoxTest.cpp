// The log list as the user sees it: a line added while the last line shows
// scrolls into view; a list scrolled up to an earlier line stays there.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QString>

#include "Controls.h"

namespace {

class ListBoxTest : public ::testing::Test {
 protected:
  ListBoxTest() {
    // Room for a few lines only, so that a short log already scrolls.
    List.resize(300, 100);
    List.show();
    Settle();
  }

  // Lets the toolkit lay out and paint what changed, as the event loop
  // does between the user's looks at the list.
  static void Settle() {
    QElapsedTimer timer;
    timer.start();
    do {
      QApplication::processEvents();
    } while (timer.elapsed() < 20);
  }

  void AddLines(int count, const QString& text = QStringLiteral("line %1")) {
    for (int i = 0; i < count; ++i) List.Items().Add(text.arg(List.Items().Count()));
  }

  // Whether the whole height of row shows; a line wider than the list
  // shows its start.
  bool RowInView(int row) const {
    const QRect shown = List.viewport()->rect();
    const QRect rect = List.visualItemRect(List.item(row));
    return !rect.isEmpty() && rect.top() >= shown.top() && rect.bottom() <= shown.bottom();
  }
  bool LastLineInView() const { return RowInView(List.count() - 1); }
  int TopRow() const { return List.row(List.itemAt(1, 1)); }

  // The user's own scroll, as with the wheel or the scroll bar.
  void UserScrolls(QAbstractSlider::SliderAction action) {
    List.verticalScrollBar()->triggerAction(action);
    Settle();
  }

  TListBox List;
};

TEST_F(ListBoxTest, EachLineAddedOneByOneIsInView) {
  // From the empty list through the line that first makes it scroll and on.
  int firstScrolled = -1;
  for (int line = 0; line < 40; ++line) {
    AddLines(1);
    Settle();
    ASSERT_TRUE(LastLineInView()) << "line " << line;
    if (firstScrolled < 0 && TopRow() > 0) firstScrolled = line;
  }
  // The list shows a few lines, not all.
  EXPECT_GT(firstScrolled, 2);
  EXPECT_LT(firstScrolled, 20);
}

TEST_F(ListBoxTest, ABurstOfLinesEndsWithTheLastInView) {
  struct Case {
    const char* name;
    int before;  // lines laid out before the burst, the last one in view
    int burst;
  };
  for (const Case& c : {Case{"into an empty list", 0, 40}, Case{"into one that fits", 2, 40},
                        Case{"into one that scrolls", 30, 40}, Case{"of one line", 30, 1}}) {
    SCOPED_TRACE(c.name);
    List.clear();
    Settle();
    AddLines(c.before);
    Settle();
    AddLines(c.burst);
    Settle();
    EXPECT_TRUE(LastLineInView());
  }
}

TEST_F(ListBoxTest, LinesTooWideForTheListStillEndInView) {
  // The horizontal scroll bar that they bring takes room from the lines.
  AddLines(2);
  Settle();
  AddLines(1,
           QStringLiteral("a line much wider than the list %1 ") + QString(200, QLatin1Char('x')));
  Settle();
  ASSERT_TRUE(List.horizontalScrollBar()->isVisible());
  EXPECT_TRUE(LastLineInView());
  AddLines(20, QStringLiteral("wide %1 ") + QString(200, QLatin1Char('y')));
  Settle();
  EXPECT_TRUE(LastLineInView());
}

TEST_F(ListBoxTest, AUserScrolledUpStaysThereUntilBackAtTheEnd) {
  AddLines(30);
  Settle();
  ASSERT_TRUE(LastLineInView());

  for (const auto action :
       {QAbstractSlider::SliderToMinimum, QAbstractSlider::SliderSingleStepSub}) {
    SCOPED_TRACE(action == QAbstractSlider::SliderToMinimum ? "at the top" : "one line up");
    UserScrolls(QAbstractSlider::SliderToMaximum);
    UserScrolls(action);
    const int top = TopRow();
    ASSERT_FALSE(LastLineInView());
    AddLines(1);
    Settle();
    EXPECT_EQ(TopRow(), top);
    AddLines(10);
    Settle();
    EXPECT_EQ(TopRow(), top);
    EXPECT_FALSE(LastLineInView());
  }

  // Back at the end, the list follows again, line by line and in a burst.
  UserScrolls(QAbstractSlider::SliderToMaximum);
  AddLines(1);
  Settle();
  EXPECT_TRUE(LastLineInView());
  AddLines(10);
  Settle();
  EXPECT_TRUE(LastLineInView());
}

}  // namespace
