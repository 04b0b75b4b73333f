#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

// The build must leave a run-time tree that holds both programs beside their data.
TEST(RuntimeTree, ProgramsAndDataAreInPlace)
{
    const QString dist = QString::fromLocal8Bit(qgetenv("ZELVO_DIST_DIR"));
    ASSERT_FALSE(dist.isEmpty());
    for (const char *rel : {"zelvo-config", "Updater", "Updater.xml"}) {
        QFileInfo fi(QDir(dist).filePath(QString::fromLatin1(rel)));
        EXPECT_TRUE(fi.exists()) << rel;
    }
}
