// The fixture builder bridge under test: a recorder of its notify signals and of the modes model's
// resets in order, the scripted file dialogs installed, and helpers that fill the open mode editor.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QStringList>
#include <memory>

#include "../../support/server_workspace_test_support.h"
#include "ui/qml_shell/bridge/settings/fixture_builder_bridge.h"

namespace spotwright::test::builder {

using ui::qml_shell::AttrEditorModel;
using ui::qml_shell::FixtureBuilderBridge;

// The bridge's signals as short words: "reset" (modes model), "state", "editor", "error",
// "conflicts", "saved", "savedTo", "failed", "exported", "cancelled", "alert", "confirm", "input".
class BuilderRecorder : public QObject {
public:
    explicit BuilderRecorder(FixtureBuilderBridge& b) {
        connect(b.modes_model(), &QAbstractItemModel::modelReset, this, [this] { log << "reset"; });
        connect(&b, &FixtureBuilderBridge::_stateChanged, this, [this] { log << "state"; });
        connect(&b, &FixtureBuilderBridge::_editorChanged, this, [this] { log << "editor"; });
        connect(&b, &FixtureBuilderBridge::_errorChanged, this, [this] { log << "error"; });
        connect(&b, &FixtureBuilderBridge::_conflictsChanged, this, [this] { log << "conflicts"; });
        connect(&b, &FixtureBuilderBridge::librarySaved, this, [this] { log << "saved"; });
        connect(&b, &FixtureBuilderBridge::savedToLibrary, this, [this](const QString& p) {
            log << "savedTo";
            paths << p;
        });
        connect(&b, &FixtureBuilderBridge::saveToLibraryFailed, this, [this](const QString& m) {
            log << "failed";
            messages << m;
        });
        connect(&b, &FixtureBuilderBridge::exportedCopy, this, [this](const QString& p) {
            log << "exported";
            paths << p;
        });
        connect(&b, &FixtureBuilderBridge::cancelled, this, [this] { log << "cancelled"; });
        connect(&b, &FixtureBuilderBridge::alertRequested, this,
                [this](const QString& title, const QString& body, const QString& severity) {
                    log << "alert";
                    messages << title + u'|' + body + u'|' + severity;
                });
        connect(
            &b, &FixtureBuilderBridge::confirmRequested, this,
            [this](const QString& title, const QString& body, const QString& label, const QString& severity) {
                log << "confirm";
                messages << title + u'|' + body + u'|' + label + u'|' + severity;
            });
        connect(&b, &FixtureBuilderBridge::inputRequested, this, [this] { log << "input"; });
    }
    QStringList take() {
        QStringList out = std::exchange(log, {});
        return out;
    }
    QStringList log;
    QStringList paths;
    QStringList messages;
};

// The workspace tests' scripted dialogs, answering the bridge.
inline void install_dialogs(FixtureBuilderBridge& b, workspace::ScriptedDialogs& dialogs) {
    const spotwright::workspace::FileDialogs d = dialogs.dialogs();
    b.set_file_dialogs(d.get_open_file_name, d.get_save_file_name);
}

struct EditRow {
    const char* name;
    int coarse;
    int fine;
    int def;
};

// Fills the open editor: the first rows keep their names (pan, tilt), later ones are added and
// named. A channel or default of -1 stays unset.
inline void fill_editor(FixtureBuilderBridge& b, const std::vector<EditRow>& rows) {
    AttrEditorModel* m = b.attr_model();
    ASSERT_NE(m, nullptr);
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        if (i >= m->rowCount()) m->addAttr();
        if (!m->isRowRequired(i)) {
            EXPECT_EQ(m->setAttrName(i, QString::fromLatin1(rows[i].name)), QString());
        }
        EXPECT_EQ(m->setCoarse(i, rows[i].coarse), QString());
        EXPECT_EQ(m->setFine(i, rows[i].fine), QString());
        EXPECT_EQ(m->setDefault(i, rows[i].def), QString());
    }
}

// Removes the mode at `row` as the operator does: asked, then agreed.
inline void remove_mode(FixtureBuilderBridge& b, int row) {
    b.removeMode(row);
    b.handleConfirmAccepted();
}

// Acme / Spot 1 with the mode Std of pan 1/2, tilt 3/4 and intensity 5, saved from the editor.
inline void build_spot(FixtureBuilderBridge& b) {
    b.newFixture(QStringLiteral("Acme"), QStringLiteral("Spot 1"));
    b.addMode(QStringLiteral("Std"));
    fill_editor(b, {{"pan", 1, 2, 128}, {"tilt", 3, 4, 128}, {"intensity", 5, -1, 0}});
    b.saveModeEditor();
    ASSERT_FALSE(b.modeEditorOpen()) << b.editorError().toStdString();
}

}  // namespace spotwright::test::builder
