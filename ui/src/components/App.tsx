// The app frame: header bar, matter list, document region, inspector, footer,
// and the layers above them.
import { useRef } from 'preact/hooks';

import { FrameContext, type Frame } from '../frame/store';
import { GuideLayer } from '../guide/GuideLayer';
import { DocumentRegion } from './DocumentRegion';
import { Footer } from './Footer';
import { Header } from './Header';
import { Inspector } from './Inspector';
import { MatterList } from './MatterList';
import { NewIntakeDialog } from './NewIntakeDialog';
import { NameCheckDialog } from './NameCheckDialog';
import { NoticeArea } from './NoticeArea';
import { searchState } from '../search/state';

export function App({ frame, documentRef }: { frame: Frame; documentRef?: { current: HTMLElement | null } }) {
  const fallbackRef = useRef<HTMLElement>(null);
  return (
    <FrameContext.Provider value={frame}>
      <div class="frame">
        <Header />
        <MatterList />
        <DocumentRegion regionRef={documentRef ?? fallbackRef} />
        <Inspector />
        <Footer />
      </div>
      {frame.store.dialogOpen.value && <NewIntakeDialog />}
      {searchState(frame.store).lookUpOpen.value && <NameCheckDialog />}
      <GuideLayer />
      <NoticeArea />
    </FrameContext.Provider>
  );
}
