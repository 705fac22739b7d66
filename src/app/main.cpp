/*
 * Hands over to runCorvane, whose result becomes the exit code.
 */
#include "app/bootstrap.h"

int main(int argc, char **argv)
{
    return corvane::runCorvane(argc, argv);
}
