#include "decompress/put_string.h"

namespace {

void put_character(char /*character*/) {}

}  // namespace

void put_string(const char* text) {
    for (; *text != '\0'; ++text) {
        put_character(*text);
    }
}
