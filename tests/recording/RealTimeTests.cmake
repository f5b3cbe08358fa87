# A recording through the running program, measured against the wall clock: it runs with the
# machine to itself (see tests/engine/RealTimeTests.cmake).
set_tests_properties(RecordByHotKeysTest.CtrlF7PauseResumeCtrlF9GivesOneFile PROPERTIES RUN_SERIAL TRUE)
