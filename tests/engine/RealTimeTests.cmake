# Recordings measured against the wall clock (what a kill loses, where picture and sound end)
# run with the machine to themselves: beside the suite's heaviest tests, the encoder of a
# sanitizer build falls seconds behind the clock.
set_tests_properties(
  ScrnCaptureKilled.KeepsWhatWasRecordedBeforeTheKill
  ScrnCaptureTest.PictureAndSoundEndWithinOneSoundBlock
  ScrnCaptureTest.EveryEffectKeepsTheSoundOnThePicturesClock
  PROPERTIES RUN_SERIAL TRUE)

# Recordings of what the shared X server shows: another test's window mapped over the recorded
# rectangle ends up in the file.
set_tests_properties(
  ScrnCaptureTest.RecordsTheScreenAndTheMicrophoneToMp4AndAvi
  ScrnCaptureTest.DrawsTheCursorWithTheHighlightOfTheButtonsHeld
  ScrnCaptureTest.FlashAndBeepMadeTogetherLandTogether
  ScrnCaptureTest.TheFirstPictureIsOfTheFirstSecondWhenTheScreenIsReadSlowly
  ScrnCaptureTest.SoundAfterALossLandsWithThePictureOfItsTime
  ScrnCaptureTest.RecordingsTagTheirColoursAndKeepThem
  PROPERTIES RUN_SERIAL TRUE)

# The run-state tables hold the sound server for minutes: beside them, every other sound test
# would spend its time limit waiting for the server.
set_tests_properties(
  PlayerRunStateTest.ActsOnAStoppedPlayer
  PlayerRunStateTest.ActsWhilePlaying
  PlayerRunStateTest.ActsWhilePaused
  PlayerRunStateTest.ActsWhileTheLastSoundPlaysOut
  PlayerRunStateTest.ActsWhilePausedInThePlayOut
  PlayerRunStateTest.ActsOnAnEndedRun
  PlayerRunStateTest.AStopInThePlayOutTellsNoEnd
  PlayerRunStateTest.ALostServerHoldsASoundOnlyRun
  PROPERTIES RUN_SERIAL TRUE)
