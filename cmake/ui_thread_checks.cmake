# The UI-thread checks (shell/base/ui_thread.h), in two forms of one source.
# The shell's libraries are compiled once for the shipped program and the test
# programs alike (the shipped program's size is checked), so the calls into the
# checks are always there and the program picks what they do when it is
# linked: every test program links perch_ui_thread_checked, which ends the
# program on a call from another thread; the shipped program links
# perch_ui_thread_unchecked, whose empty functions link-time optimisation
# removes with each call and the method names they carry. A program that links
# neither does not link: the choice cannot be forgotten.
add_library(perch_ui_thread_checked OBJECT ${PROJECT_SOURCE_DIR}/shell/base/ui_thread.cpp)
target_compile_definitions(perch_ui_thread_checked PRIVATE PERCH_UI_THREAD_CHECKS)
target_link_libraries(perch_ui_thread_checked PUBLIC perch_base)
kestro_warnings(perch_ui_thread_checked)
add_library(perch_ui_thread_unchecked OBJECT ${PROJECT_SOURCE_DIR}/shell/base/ui_thread.cpp)
target_link_libraries(perch_ui_thread_unchecked PUBLIC perch_base)
kestro_warnings(perch_ui_thread_unchecked)
