#pragma once
// Turns an automation test script into a flat instruction list for a test runner:
// comments out, macros substituted, loops unrolled, expressions evaluated and
// conditional blocks kept or dropped. Nothing is executed here.

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <utility>

using ScriptInstruction = QPair<QString, QString>; // (command, parameter text)
using ScriptInstructionList = QList<ScriptInstruction>;

// Unrolling stops with a loop error once the list would grow beyond this many
// instructions, so a typo in a loop bound cannot exhaust memory.
constexpr int kAutoScriptMaxInstructions = 1000000;
// ... or once the loops together would copy more than this many times that number of
// lines, a pass of an empty body counting as one line, so a huge count cannot spin on
// a body that adds nothing (empty, only comments, or loops that expand to nothing).
constexpr int kAutoScriptLoopWorkFactor = 4;

// Result of parseCodeLine: kind 1 = macro definition text (name and value),
// kind 2 = instruction.
struct ScriptCodeLine {
    int kind = 2;
    QString macroText;
    ScriptInstruction instruction;
};

bool isCommentsOrNoneString(const QString &line);
ScriptCodeLine parseCodeLine(const QString &line);
ScriptInstructionList dealInstructionsWithMacro(const ScriptInstructionList &list,
                                                const QHash<QString, QString> &macros);
bool isLoopExist(const ScriptInstructionList &list);
ScriptInstructionList dealLoopInstruction(const ScriptInstructionList &list,
                                          int maxInstructions = kAutoScriptMaxInstructions);
ScriptInstructionList dealInstructionsWithVar(const ScriptInstructionList &list,
                                              const QString &name, const QString &value);
std::pair<bool, ScriptInstructionList> dealOperatorInCmdList(const ScriptInstructionList &list);
std::pair<bool, ScriptInstructionList> dealIfJudgement(const ScriptInstructionList &list);

// The whole chain on a script's text (the file reader below feeds it).
ScriptInstructionList
getParsedInstructionListFromText(const QString &script,
                                 int maxInstructions = kAutoScriptMaxInstructions);
ScriptInstructionList getParsedInstructionList(const QString &filePath);
