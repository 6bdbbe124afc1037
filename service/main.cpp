/*
 * Hands the process arguments to service::Main and returns its result.
 */
#include "service/startup.h"

int main(int argc, char** argv) { return service::Main(argc, argv); }
