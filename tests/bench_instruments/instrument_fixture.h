#pragma once
// Fixture part shared by the driver tests: records the driver's signals and answers its
// port picker the way a user would, through the dialog's buttons and list.

#include "Vuart/UartPortSelDialog.h"

#include <QComboBox>
#include <QObject>
#include <QPushButton>
#include <QStringList>
#include <gtest/gtest.h>

#include <functional>

template <class Driver> class InstrumentTest : public ::testing::Test
{
protected:
    // Records the driver's signals; its picker lists portEntries.
    void watch(Driver &driver)
    {
        picker = driver.portSelDialog();
        QObject::connect(&driver, &Driver::msgOut, [this](const QString &m) { msgs << m; });
        QObject::connect(&driver, &Driver::errOut, [this](const QString &m) { errs << m; });
        QObject::connect(&driver, &Driver::usrQuitAtu, [this] { ++quits; });
        QObject::connect(&driver, &Driver::portInfoReset,
                         [this](const QString &e) { resets << e; });
        picker->setPortLister([this] { return portEntries; });
    }

    // The picker answers by choosing the entry at `index`, or cancels when index < 0.
    void answerPicker(std::function<int()> chooser)
    {
        picker->setAnswerHook([this, chooser](UartPortSelDialog &d) {
            ++pickerShown;
            const int index = chooser();
            if (index < 0) {
                d.findChild<QPushButton *>(QStringLiteral("btn_exitCurTest"))->click();
                return;
            }
            d.findChild<QPushButton *>(QStringLiteral("btn_PortsListUpdate"))->click();
            d.findChild<QComboBox *>(QStringLiteral("cb_portsList"))->setCurrentIndex(index);
            d.findChild<QPushButton *>(QStringLiteral("btn_UseCurrentPort"))->click();
        });
    }

    UartPortSelDialog *picker = nullptr;
    QStringList msgs, errs, resets, portEntries;
    int quits = 0, pickerShown = 0;
};
