/*
 * Keeps a plain pointer to the installed program, without owning it.
 */
#include "Program.h"

namespace {
IProgram* installed = nullptr;
}  // namespace

IProgram* Program() { return installed; }

void SetProgram(IProgram* program) { installed = program; }
