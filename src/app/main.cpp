/*
 * Starts the program by handing the command line to dispatchCommandLine().
 */
#include "app/dispatch.h"

int main(int argc, char** argv) {
    return velmora::dispatchCommandLine(argc, argv);
}
