/// <reference types="node" />
// The tests of syncing and restarts that only the merge by record with a
// base kept across restarts passes run when ORV_EXPECT_SYNC_FIX is 1
// (./tools/test sets it); until then they are skipped.
export const expectSyncFix = () => process.env.ORV_EXPECT_SYNC_FIX === '1';
