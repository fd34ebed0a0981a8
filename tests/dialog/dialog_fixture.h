// The settings dialog over a settings file of its own, with helpers that
// answer the message boxes and folder browsers it opens.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <functional>
#include <memory>

#include "saver/settings/config_dialog.h"
#include "tests/settings/settings_fixture.h"

// What a message box showed.
struct SeenBox {
    int count = 0;
    QString title, text;
};

class DialogFixture : public SettingsFixture {
public:
    void TearDown() override {
        dialog_.reset();
        SettingsFixture::TearDown();
    }

    // Opens the dialog on the file as it is now.
    QDialog* open() {
        dialog_.reset(CreateConfigureDialog(nullptr));
        return dialog_.get();
    }
    template <class T>
    T* child(const char* name) {
        T* w = dialog_->findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QComboBox* combo(const char* name) { return child<QComboBox>(name); }
    QCheckBox* check(const char* name) { return child<QCheckBox>(name); }
    QListWidget* list(const char* name) { return child<QListWidget>(name); }
    int tab() { return child<QTabWidget>("TABS")->currentIndex(); }
    void click(const char* name) { child<QPushButton>(name)->click(); }
    void setChecks(const char* name, Qt::CheckState state) {
        QListWidget* l = list(name);
        for (int i = 0; i < l->count(); i++) l->item(i)->setCheckState(state);
    }
    // Chooses an item as the user does (the list's confirmed selection).
    void choose(const char* name, int index) {
        QComboBox* c = combo(name);
        c->setCurrentIndex(index);
        emit c->activated(index);
    }

    // Answers every message box that opens with the button of that text,
    // recording the last one seen.
    void answerBoxes(const QString& button, SeenBox* seen) {
        delete answerer_;
        QTimer* timer = new QTimer(dialog_.get());
        answerer_ = timer;
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, [button, seen] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box->property("answered").toBool()) return;
            box->setProperty("answered", true);
            seen->count++;
            seen->title = box->windowTitle();
            seen->text = box->text();
            for (QAbstractButton* b : box->buttons())
                if (b->text() == button) {
                    b->click();
                    return;
                }
            ADD_FAILURE() << "no button " << button.toStdString();
            box->reject();
        });
        timer->start();
    }

    // Answers the folder browser: records where it starts, then picks the
    // folder (or cancels when folder is empty).
    void answerBrowser(const QString& folder, QString* startedAt, QString* title) {
        QTimer::singleShot(0, [=] {
            auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!fd) {
                ADD_FAILURE() << "no folder browser";
                return;
            }
            *startedAt = fd->directory().absolutePath();
            *title = fd->windowTitle();
            EXPECT_EQ(fd->fileMode(), QFileDialog::Directory);
            EXPECT_TRUE(fd->testOption(QFileDialog::ShowDirsOnly));
            if (folder.isEmpty()) {
                static_cast<QDialog*>(fd)->reject();
            } else {
                fd->setDirectory(folder);
                fd->selectFile(folder);
                static_cast<QDialog*>(fd)->accept();
            }
        });
    }

    std::unique_ptr<QDialog> dialog_;
    QPointer<QTimer> answerer_;
};
