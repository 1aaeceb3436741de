/*
 * Hands the process arguments to WendmoorMain::main and returns its exit code.
 */
#include "Wendmoor/WendmoorMain.hpp"

int main(int argc, char** argv) {
    return Wendmoor::WendmoorMain::main(argc, argv);
}
