// The rows of a query on a ledger, read with Qt's own SQL drivers (as the administrator).
#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QUuid>
#include <QVector>

#include <gtest/gtest.h>

#include <functional>

namespace prodtest
{

// setup names the database of the connection made with driver ("QSQLITE", "QPSQL").
inline QVector<QStringList>
sqlRows(const QString &driver, const std::function<void(QSqlDatabase &)> &setup, const QString &sql)
{
    const QString name = QUuid::createUuid().toString();
    QVector<QStringList> out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
        setup(db);
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << q.lastError().text().toStdString();
        while (q.next()) {
            QStringList r;
            for (int i = 0; i < q.record().count(); ++i)
                r << q.value(i).toString();
            out << r;
        }
    }
    QSqlDatabase::removeDatabase(name);
    return out;
}

} // namespace prodtest
