#include "SelectedRows.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using korvid::TSelectedRows;

namespace {

TEST(SelectedRows, KeepsSelectionOrderThroughRemovalsAndReAdds) {
    TSelectedRows s;
    for (int r : {5, 2, 3, 4})
        EXPECT_TRUE(s.Add(r));
    EXPECT_FALSE(s.Add(3));
    EXPECT_TRUE(s.Remove(2));
    EXPECT_FALSE(s.Remove(2));
    s.Add(2);
    EXPECT_EQ(s.toStringList(), QStringList({"5", "3", "4", "2"}));
    EXPECT_EQ(s.IndexOf(QStringLiteral("4")), 2);
    EXPECT_EQ(s.IndexOf(QStringLiteral("04")), -1);
    EXPECT_EQ(s.IndexOf(QStringLiteral("9")), -1);
    EXPECT_EQ(s.Strings(3), QStringLiteral("2"));
}

TEST(SelectedRows, RowsOutsideTheFlatTableBehaveTheSame) {
    TSelectedRows s;
    for (int r : {-1, 1 << 30, 7})
        s.Add(r);
    EXPECT_TRUE(s.Contains(-1));
    EXPECT_TRUE(s.Contains(1 << 30));
    s.Toggle(-1);
    EXPECT_EQ(s.toRows(), QList<int>({1 << 30, 7}));
    s.Clear();
    EXPECT_EQ(s.Count(), 0);
    EXPECT_FALSE(s.Contains(7));
}

TEST(SelectedRows, InvertingALargeSelectionKeepsOrderAndCount) {
    TSelectedRows s;
    const int n = 10000;
    for (int r = 1; r <= n; ++r)
        if (r % 3 == 0)
            s.Add(r);
    for (int r = 1; r <= n; ++r)
        s.Toggle(r);
    EXPECT_EQ(s.Count(), n - n / 3);
    // Rows that were not selected come in the order of the walk.
    int previous = 0;
    for (int i = 0; i < s.Count(); ++i) {
        EXPECT_GT(s.Row(i), previous);
        EXPECT_NE(s.Row(i) % 3, 0);
        previous = s.Row(i);
    }
    EXPECT_EQ(s.IndexOf(QString::number(s.Row(100))), 100);
}

} // namespace
