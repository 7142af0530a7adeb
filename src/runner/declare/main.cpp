// The `main` of a program that is nothing but registered cases; link
// CaseRunner::main to use it.
#include "caserunner/declare.hpp"

int main(int argc, char** argv) { return caserunner::run_registered_cases(argc, argv); }
