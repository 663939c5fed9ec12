// How a scenario drives the stand-in engine: one call, a JSON command in and a
// JSON answer out (free it with standin_free). From a thread other than the UI
// thread the command runs on the UI thread and the call waits for its answer;
// "progress" alone is answered at once on the calling thread.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

char* standin_control(const char* command);
void standin_free(char* answer);

#ifdef __cplusplus
}
#endif
