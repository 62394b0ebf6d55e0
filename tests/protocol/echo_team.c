/* The least protocol team: every player stands still. It measures what the
   protocol itself costs a call, the team's thinking left out. */
#include <stdio.h>
#include <string.h>

int main(void) {
    char line[1 << 16];
    setvbuf(stdout, NULL, _IOFBF, 1 << 12);
    puts("{\"t\":\"hello\",\"zolt\":1,\"name\":\"The Echoes\",\"kinds\":[\"EATER\",\"GHOST\",\"HUNTER\",\"EXPLORER\"]}");
    fflush(stdout);
    while (fgets(line, sizeof line, stdin) != NULL) {
        if (strncmp(line, "{\"t\":\"turn\"", 11) == 0)
            puts("{\"t\":\"moves\",\"moves\":[]}");
        else if (strncmp(line, "{\"t\":\"game\"", 11) == 0)
            puts("{\"t\":\"ready\"}");
        else
            puts("{\"t\":\"done\"}");
        fflush(stdout);
    }
    return 0;
}
