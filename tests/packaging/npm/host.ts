// A TypeScript host of the npm package, which `tsc --strict` checks against
// the package's index.d.ts: what a host writes compiles, and what the
// declarations must refuse is marked as the error it is.
import * as kestrin from 'kestrin-launch';
import { BusyError, KestrinError, StartResult, StoreRefusedError, UnsupportedError } from 'kestrin-launch';

async function main(store: string): Promise<number> {
    kestrin.setLogCallback((severity: number, message: string) => {
        if (severity >= 2) console.error(message);
    });
    try {
        const result: StartResult = await kestrin.start({
            product: 'Demo', application: 'Editor', version: '1.4.2', store, busyTimeoutMs: 5000,
            deliver: (answer) => console.log(answer.toJsonLine()),
        });
        const again = kestrin.startSync({ product: 'Demo', application: 'Editor', version: [1, 4, 2], store });
        const history: readonly string[] = again.productVersionHistory;
        const source: 'none' | 'user' | 'machine' | 'file' = result.installationRecordSource;
        const count: number = result.productLaunchCount + again.applicationLaunchCount;
        if (result.product === kestrin.LaunchType.Updated) console.log(result.previousProductVersion);
        await kestrin.install({ product: 'Demo', store, dateTime: null });
        kestrin.installSync({ product: 'Demo', store });
        await kestrin.resetLaunchCounts({ product: 'Demo', store });
        kestrin.resetLaunchCountsSync({ product: 'Demo', store });
        await kestrin.backup({ product: 'Demo', store, file: `${store}.backup` });
        kestrin.restoreSync({ product: 'Demo', store, file: `${store}.backup` });
        const version: { text: string; major: number } = kestrin.libraryVersion();
        const rule: string = kestrin.defaultStoreRule();
        console.log(history, source, count, version.text, kestrin.libraryPath(), kestrin.version, rule);
    } catch (failure) {
        if (failure instanceof BusyError) return 75;
        if (failure instanceof UnsupportedError) return 69;
        if (failure instanceof StoreRefusedError) console.error(failure.reason);
        if (failure instanceof KestrinError) return failure.status === kestrin.Status.BAD_ARGUMENT ? 2 : 1;
        throw failure;
    }
    return 0;
}

async function refused(store: string): Promise<void> {
    // @ts-expect-error: a start names its product
    await kestrin.start({ application: 'Editor', version: '1.4.2', store });
    // @ts-expect-error: and its version
    kestrin.startSync({ product: 'Demo', application: 'Editor' });
    // @ts-expect-error: a version is a text or integers
    await kestrin.start({ product: 'Demo', application: 'Editor', version: 1.4 });
    // @ts-expect-error: a result is read only
    (await kestrin.start({ product: 'Demo', application: 'Editor', version: '1' })).product = 'Updated';
    // @ts-expect-error: the launch types are the library's texts
    const type: 'Installed' = kestrin.startSync({ product: 'Demo', application: 'A', version: '1' }).product;
    // @ts-expect-error: an installation has no application
    await kestrin.install({ product: 'Demo', application: 'Editor' });
    // @ts-expect-error: a backup names its file
    await kestrin.backup({ product: 'Demo', store });
    // @ts-expect-error: the synchronous forms return no promise
    await kestrin.startSync({ product: 'Demo', application: 'Editor', version: '1' }).then(() => 0);
    console.log(type);
}

main('store').then(() => refused('store'));
